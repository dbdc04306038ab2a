#include <array>

#include "assist/predicates.h"
#include "common/regex.h"

namespace mirn::assist {
namespace {

struct Kind {
  std::string_view name;  // as the reason names it
  std::string_view key;   // of the kernel
  const char* pattern;
};

// "atto n" counts with a full stop or digits after it, never as the start of
// a longer word ("atto nascita").
constexpr std::array<Kind, 3> kKinds = {{
    {"date", "dates", R"(\b(?:date|dates|when|born|birth|died|death|year|dob|dod)\b)"},
    {"page", "pages", R"(\bpages?\b)"},
    {"act", "act_numbers", R"(\bact\b|\bnumero\s+atto\b|\batto\s+n(?!\p{L}))"},
}};

const Regex& pattern_of(std::size_t i) {
  static const Regex date(kKinds[0].pattern, Regex::kIgnoreCase);
  static const Regex page(kKinds[1].pattern, Regex::kIgnoreCase);
  static const Regex act(kKinds[2].pattern, Regex::kIgnoreCase);
  const Regex* all[] = {&date, &page, &act};
  return *all[i];
}

// Present: held and not null; a text, list or object also not empty. Zero
// and false are present.
bool present(const Json& kernel, std::string_view key) {
  const Json& value = json::member(kernel, key);
  if (value.is_null()) return false;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  if (value.is_array() || value.is_object()) return !value.empty();
  return true;
}

}  // namespace

Json Abstention::to_json() const { return Json{{"representable", representable}, {"reason", reason}}; }

Abstention abstain(std::string_view question, const Json& kernel) {
  bool asked = false;
  std::string missing;
  for (std::size_t i = 0; i < kKinds.size(); ++i) {
    if (!pattern_of(i).search(question)) continue;
    asked = true;
    if (present(kernel, kKinds[i].key)) continue;
    if (!missing.empty()) missing += "/";
    missing += kKinds[i].name;
  }
  if (!asked) return {true, "question does not ask for a date/page/act as fact"};
  if (!missing.empty()) return {false, "kernel has no matching key for " + missing + " (structural abstention — K287)"};
  return {true, "kernel contains keys for requested date/page/act"};
}

}  // namespace mirn::assist
