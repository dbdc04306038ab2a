/*
 * Types one page's text as birth, marriage, death, index or junk. It sums the weights of keyword
 * phrases found in the case-folded, whitespace-collapsed text and turns the five sums into softmax
 * scores. classify_page runs the steps in order: the content-type gate on the file when a path is
 * given, a blank-text check, the criteria scoring, the local-classifier hook when
 * MIRN_PAGETYPE_WEIGHTS is set, and last the gate flag and action. Those last two are set from
 * whatever label and confidence survive. A refused file or blank text short-circuits to a fixed
 * junk result.
 */
#include "extract/page_type.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>

#include "common/regex.h"
#include "common/text.h"
#include "intake/mime_gate.h"

namespace mirn::extract {
namespace {

struct Phrase {
  std::string_view text;
  double weight;
};

constexpr Phrase kBirth[] = {{"atto di nascita", 4.0},
                             {"atti di nascita", 4.0},
                             {"nascita", 2.0},
                             {"birth", 2.0},
                             {"nato", 1.5},
                             {"nata", 1.5},
                             {"born", 1.0}};
constexpr Phrase kMarriage[] = {{"atto di matrimonio", 4.0},
                                {"atti di matrimonio", 4.0},
                                {"matrimonio", 2.0},
                                {"marriage", 2.0},
                                {"sposi", 2.0},
                                {"sposato", 1.5},
                                {"sposata", 1.5},
                                {"married", 1.0},
                                {"wedding", 1.0}};
constexpr Phrase kDeath[] = {{"atto di morte", 4.0}, {"atti di morte", 4.0}, {"decesso", 2.0},
                             {"morte", 2.0},         {"death", 2.0},         {"defunto", 1.5},
                             {"defunta", 1.5},       {"deceased", 1.0},      {"died", 1.0}};
constexpr Phrase kIndex[] = {{"indice degli atti", 5.0}, {"indice", 4.0}, {"repertorio", 3.0},
                             {"rubrica", 3.0},           {"index", 3.0},  {"catalog", 1.5}};
constexpr Phrase kJunk[] = {{"cover sheet", 3.0}, {"blank page", 3.0}, {"advertising", 2.0},
                            {"placeholder", 2.0}, {"brochure", 2.0},   {"junk", 2.0},
                            {"cover", 1.5},       {"blank", 1.5},      {"unrelated", 1.0}};
// Indexed like PAGE_LABELS, so row i feeds raw score i; kJunkIndex must stay junk's position in
// both.
constexpr std::span<const Phrase> kCriteria[] = {kBirth, kMarriage, kDeath, kIndex, kJunk};

constexpr std::size_t kJunkIndex = 4;

std::string action_for(std::string_view label) { return label == "junk" ? "skip" : "transkribus_queue"; }

std::optional<std::size_t> label_index(std::string_view label) {
  const auto it = std::find(PAGE_LABELS.begin(), PAGE_LABELS.end(), label);
  if (it == PAGE_LABELS.end()) return std::nullopt;
  return static_cast<std::size_t>(it - PAGE_LABELS.begin());
}

// Fixed result for pages turned away before scoring: all of the score on junk, gated, with the
// caller's reason. The sniffer record goes along when a path was given.
TypeGateResult junk_skip(std::string reason, std::optional<Json> sniffer) {
  TypeGateResult r;
  r.label = "junk";
  r.action = "skip";
  r.confidence = 1.0;
  r.scores[kJunkIndex] = 1.0;
  r.backend = "criteria";
  r.gated = true;
  r.reason = std::move(reason);
  r.sniffer = std::move(sniffer);
  return r;
}

bool lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// A phrase with a blank hits anywhere; a single word only where no ASCII
// lower-case letter or digit touches it, at any of its occurrences.
bool hits(std::string_view folded, std::string_view phrase) {
  if (phrase.find(' ') != std::string_view::npos) return folded.find(phrase) != std::string_view::npos;
  // Every occurrence is tried, so "born2 born." still hits on its second "born"; "unborn" and
  // "rebirth" never hit "born" or "birth".
  for (std::size_t at = folded.find(phrase); at != std::string_view::npos; at = folded.find(phrase, at + 1)) {
    const std::size_t after = at + phrase.size();
    if ((at == 0 || !lower_or_digit(folded[at - 1])) && (after == folded.size() || !lower_or_digit(folded[after]))) {
      return true;
    }
  }
  return false;
}

// Why the content-type gate's record refuses the page, if it does.
std::optional<std::string> refusal(const intake::MimeGateResult& sniffed) {
  if (!sniffed.ok) {
    // A refusal reason is preferred over the label; with neither, the tag falls back to "unsafe".
    const std::string& tag = !sniffed.reason.empty() ? sniffed.reason : sniffed.label;
    return "mime_refuse:" + (tag.empty() ? std::string("unsafe") : tag);
  }
  // A record marked ok is still refused when the sniffer was available and the detected type
  // counts as dangerous. It is tagged by label, or else by group.
  if (sniffed.available && intake::is_dangerous(sniffed)) {
    return "mime_refuse:" + (sniffed.label.empty() ? sniffed.group : sniffed.label);
  }
  return std::nullopt;
}

TypeGateResult by_criteria(std::string_view text) {
  const std::string folded = text::collapse_ws(text::casefold(text));
  std::array<double, 5> raw{};
  static const Regex kind_re(R"(\bkind:\s*(birth|marriage|death|index|junk)\b)", Regex::kIgnoreCase);
  // Only the first kind marker counts, since search returns one match. The captured word is one of
  // the five labels once folded, so the lookup always finds it. Example: "Kind:Index; kind: birth"
  // gives index 8 + 3 for the word "index" = 11 against birth 2, a confidence of about 0.99983.
  if (const auto m = kind_re.search(folded)) raw[*label_index(text::casefold(m->group(1)))] += KIND_MARKER_BONUS;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    for (const Phrase& phrase : kCriteria[i]) {
      if (hits(folded, phrase.text)) raw[i] += phrase.weight;
    }
  }
  TypeGateResult r;
  r.backend = "criteria";
  // With no phrase and no marker at all, the page is junk with full confidence and reason
  // "unrelated", rather than getting a uniform softmax.
  if (std::all_of(raw.begin(), raw.end(), [](double v) { return v == 0.0; })) {
    r.label = "junk";
    r.confidence = 1.0;
    r.scores[kJunkIndex] = 1.0;
    r.reason = "unrelated";
    return r;
  }
  const double top = *std::max_element(raw.begin(), raw.end());
  double total = 0.0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Subtracting the top raw score keeps every exponent at or below zero. Example: "Atto di
    // nascita n. 12" scores birth 4 + 2 = 6 and the rest 0, so birth gets 1 / (1 + 4·e^-6) ≈
    // 0.9902. "he was born here" gives 1 / (1 + 4·e^-1) ≈ 0.4046, under GATE_MIN.
    r.scores[i] = std::exp(raw[i] - top);
    total += r.scores[i];
  }
  for (double& score : r.scores) score /= total;
  // The first of equal scores wins: birth, marriage, death, index, junk.
  const auto best = static_cast<std::size_t>(std::max_element(r.scores.begin(), r.scores.end()) - r.scores.begin());
  r.label = std::string(PAGE_LABELS[best]);
  r.confidence = r.scores[best];
  r.reason = "criteria:" + r.label;
  return r;
}

std::optional<double> number(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

bool weights_set() {
  const char* value = std::getenv("MIRN_PAGETYPE_WEIGHTS");
  return value != nullptr && !text::strip(value).empty();
}

}  // namespace

void apply_loopback_answer(TypeGateResult& r, const std::optional<Json>& answer) {
  const Json* label = answer && answer->is_object() && answer->contains("label") ? &(*answer)["label"] : nullptr;
  // A missing, non-string or unknown label keeps the whole criteria result and only marks the
  // backend and reason.
  if (!label || !label->is_string() || !label_index(label->get<std::string>())) {
    r.backend = "pagetype_missing";
    r.reason = "pagetype_missing:" + r.label;
    return;
  }
  r.label = label->get<std::string>();
  // A missing or non-numeric confidence keeps the criteria value. The score map is replaced only
  // by a non-empty object, and any label it lacks or gives as a non-number becomes 0.
  r.confidence = number(json::member(*answer, "confidence")).value_or(r.confidence);
  if (const Json& scores = json::member(*answer, "scores"); scores.is_object() && !scores.empty()) {
    for (std::size_t i = 0; i < PAGE_LABELS.size(); ++i) {
      r.scores[i] = number(json::member(scores, PAGE_LABELS[i])).value_or(0.0);
    }
  }
  r.backend = "pagetype_loopback";
  r.reason = "pagetype_loopback:" + r.label;
}

Json TypeGateResult::to_json() const {
  Json score_map = Json::object();
  for (std::size_t i = 0; i < PAGE_LABELS.size(); ++i) score_map[std::string(PAGE_LABELS[i])] = scores[i];
  return Json{{"label", label},           {"action", action},
              {"confidence", confidence}, {"scores", score_map},
              {"backend", backend},       {"gated", gated},
              {"reason", reason},         {"sniffer", sniffer ? *sniffer : Json(nullptr)}};
}

std::optional<Json> loopback_classify(std::string_view /*text*/) {
  if (!weights_set()) return std::nullopt;
  // No local model readout is built in: the weights are never read.
  return std::nullopt;
}

TypeGateResult classify_page(fs::Env& env, std::string_view text, const std::optional<std::filesystem::path>& path) {
  std::optional<Json> sniffer;
  if (path) {
    const intake::MimeGateResult sniffed = intake::sniff_path(env, *path);
    sniffer = sniffed.to_json();
    if (std::optional<std::string> reason = refusal(sniffed)) return junk_skip(std::move(*reason), std::move(sniffer));
  }
  const std::string clean = text::sanitize(text);
  if (text::strip(clean).empty()) return junk_skip("blank", std::move(sniffer));
  TypeGateResult r = by_criteria(clean);
  // Read on every call.
  if (weights_set()) apply_loopback_answer(r, loopback_classify(clean));
  // Set after the hook so that gated and action follow the final label; a confidence of exactly
  // 0.6 passes.
  r.gated = r.confidence >= GATE_MIN;
  r.action = action_for(r.label);
  r.sniffer = std::move(sniffer);
  return r;
}

}  // namespace mirn::extract
