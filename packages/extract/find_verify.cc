/*
 * Builds a verification record for one find from four checks: the exhibit is present, the citation
 * text appears in the cited text, the two dates agree, and the page label is on the worth-HTR
 * list. Every failed check adds a reason code after a leading "needs_human". The JSON form always
 * reports verdict "candidate" with `needs_human` true, whatever the checks say.
 */
#include "extract/find_verify.h"

#include <algorithm>

#include "common/regex.h"
#include "common/text.h"

namespace mirn::extract {
namespace {

// The first whole-word year from 1000 to 2099.
std::optional<long long> year_in(std::string_view date) {
  // Word boundaries stop matching inside longer digit runs, e.g. "12345" gives no year.
  static const Regex re(R"(\b(?:1\d{3}|20\d{2})\b)");
  if (const auto m = re.search(date)) return text::parse_int(m->group());
  return std::nullopt;
}

bool dates_agree(const std::optional<std::string>& date_a, const std::optional<std::string>& date_b) {
  const std::string a = text::sanitize(text::strip(date_a.value_or("")));
  const std::string b = text::sanitize(text::strip(date_b.value_or("")));
  // A missing or blank date cannot contradict, so it counts as agreeing.
  if (a.empty() || b.empty()) return true;
  if (text::casefold(a) == text::casefold(b)) return true;
  const std::optional<long long> year_a = year_in(a);
  const std::optional<long long> year_b = year_in(b);
  // Otherwise both dates need a year and the years must be equal: "3 May 1890" and "1890-05-03"
  // agree through 1890.
  return year_a && year_b && *year_a == *year_b;
}

}  // namespace

Json FindVerifyResult::to_json() const {
  return Json{{"verdict", "candidate"},
              {"needs_human", true},
              {"checks", Json{{"exhibit_present", exhibit_present},
                              {"citation_matches", citation_matches},
                              {"dates_consistent", dates_consistent},
                              {"worth_type", worth_type}}},
              {"reasons", reasons},
              {"page_label", page_label}};
}

FindVerifyResult verify_find(bool exhibit_present, std::string_view citation, std::string_view cited_text,
                             const std::optional<std::string>& date_a, const std::optional<std::string>& date_b,
                             std::string_view page_label) {
  FindVerifyResult r;
  r.exhibit_present = exhibit_present;
  const std::string wanted = text::strip(citation);
  // A blank citation never matches. Otherwise this is a case-insensitive substring test.
  r.citation_matches = !wanted.empty() && text::casefold(cited_text).find(text::casefold(wanted)) != std::string::npos;
  r.dates_consistent = dates_agree(date_a, date_b);
  const std::string folded_label = text::casefold(page_label);
  // The label is casefolded before the lookup, so it matches only if the list holds that folded
  // form.
  r.worth_type = std::find(WORTH_HTR_LABELS.begin(), WORTH_HTR_LABELS.end(), folded_label) != WORTH_HTR_LABELS.end();
  r.page_label = std::string(page_label);
  // "needs_human" is always the first reason, even when all four checks pass.
  r.reasons.emplace_back("needs_human");
  if (!r.exhibit_present) r.reasons.emplace_back("exhibit_missing");
  if (!r.citation_matches) r.reasons.emplace_back("citation_mismatch");
  if (!r.dates_consistent) r.reasons.emplace_back("dates_inconsistent");
  if (!r.worth_type) r.reasons.emplace_back("not_worth_htr");
  return r;
}

}  // namespace mirn::extract
