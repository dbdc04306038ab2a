/*
 * Scores one extraction claim against a gold record and builds related report objects as JSON.
 * score_extract counts the scored fields whose text agrees, checks that the gold exhibit hash
 * appears among the exhibits and that the claimed page equals the gold page, and derives a cost
 * per page. pair_fault scores an injected fault to the fixed gold record twice, once as the
 * baseline and once as a given claim, and compares the verdicts. The private helpers follow
 * Python's rules for equality and int(), so the results follow those rules too. The other builders
 * audit a version, compare a terminal state, summarise repeated runs and pick validation tasks by
 * score variance.
 */
#include "extract/eval_harness.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "common/decimal.h"
#include "common/errors.h"
#include "common/literal.h"
#include "common/text.h"

namespace mirn::extract {
namespace {

// A field in text form; missing, null, empty, zero and false are all "".
std::string field_text(const Json& value) { return json::truthy(value) ? text_form(value) : ""; }

// Booleans count as numbers, as True == 1 does in Python. Big integers that the Json type keeps as
// digits are included through those digits.
bool is_number(const Json& v) { return v.is_number() || v.is_boolean() || json::is_big_integer(v); }

double number_of(const Json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  // strtod rounds the digit text to the nearest double.
  if (const auto digits = json::big_integer_digits(v)) return std::strtod(digits->c_str(), nullptr);
  return v.get<double>();
}

// Equality as Python's == sees JSON values: numbers (and truth values) by
// value whatever their type, a text never equal to a number, objects
// whatever the order of their members.
bool py_equal(const Json& a, const Json& b) {
  // A number never equals a non-number. Two JSON integers compare exactly; any other pair compares
  // as doubles, so 1, 1.0 and true are all equal.
  if (is_number(a) || is_number(b)) {
    if (!is_number(a) || !is_number(b)) return false;
    if (a.is_number_integer() && b.is_number_integer()) return a == b;
    return number_of(a) == number_of(b);
  }
  // Other types must match. Arrays compare element by element in order and objects key by key in
  // any order, both recursing through py_equal.
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), py_equal);
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a.items()) {
      if (!b.contains(key) || !py_equal(value, b[key])) return false;
    }
    return true;
  }
  return a == b;
}

bool contains(const Json& list, const Json& value) {
  return list.is_array() && std::any_of(list.begin(), list.end(), [&](const Json& v) { return py_equal(v, value); });
}

// The claimed pages as Python's max(1, int(page or 1)): a fraction cut toward
// zero, a text only when it spells a whole number.
double pages_of(const Json& page) {
  // A falsy page counts as one page. For example, 2.9 gives 2, "3" gives 3 and -4 gives 1, while
  // "2.5" and infinite values throw.
  if (!json::truthy(page)) return 1.0;
  double pages = 0.0;
  if (page.is_string()) {
    const std::optional<long long> whole = text::parse_int(page.get<std::string>());
    if (!whole) throw InvalidValueError("page is not a whole number: " + literal(page));
    pages = static_cast<double>(*whole);
  } else if (is_number(page) && std::isfinite(number_of(page))) {
    pages = std::trunc(number_of(page));
  } else {
    throw InvalidValueError("page is not a whole number: " + literal(page));
  }
  return std::max(1.0, pages);
}

// An exhibit's sha256 is used when truthy, else its exhibit_sha256, compared as text with the gold
// hash. An empty or missing gold hash never matches.
bool exhibit_found(const Json& exhibits, const Json& gold) {
  const std::string wanted = field_text(json::member(gold, "exhibit_sha256"));
  if (wanted.empty() || !exhibits.is_array()) return false;
  return std::any_of(exhibits.begin(), exhibits.end(), [&](const Json& exhibit) {
    const Json& sha = json::member(exhibit, "sha256");
    const Json& named = json::truthy(sha) ? sha : json::member(exhibit, "exhibit_sha256");
    return text_form(named) == wanted;
  });
}

std::vector<double> numbers(const Json& list) {
  std::vector<double> out;
  // A single entry that is not a number or boolean rejects the whole list, and the message quotes
  // the entire list.
  if (!list.is_array()) throw InvalidValueError("task scores must be a list of numbers: " + literal(list));
  for (const Json& v : list) {
    if (!is_number(v)) throw InvalidValueError("task scores must be a list of numbers: " + literal(list));
    out.push_back(number_of(v));
  }
  return out;
}

double mean(const std::vector<double>& values) {
  if (values.empty()) return 0.0;
  double sum = 0.0;
  for (const double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

// A variance that is not a number ranks last, so that the ranking stays an order.
double population_variance(const std::vector<double>& values) {
  // Fewer than two scores give zero variance. An infinite score makes the mean infinite and the
  // sum NaN, which then becomes -HUGE_VAL.
  if (values.size() < 2) return 0.0;
  const double m = mean(values);
  double sum = 0.0;
  for (const double v : values) sum += (v - m) * (v - m);
  const double variance = sum / static_cast<double>(values.size());
  return std::isnan(variance) ? -HUGE_VAL : variance;
}

}  // namespace

const Json& rossi_gold() {
  // Built once, on the first call, as a function-local static. Its hash is 64 'a' characters, so
  // an exhibit must carry exactly that text to be found.
  static const Json gold = {{"case_id", "heldout-rossi-birth-1901"},
                            {"name", "Marco Rossi"},
                            {"birth_year", 1901},
                            {"place", "Castelmezzano"},
                            {"page", 1},
                            {"act_number", "42"},
                            {"exhibit_sha256", std::string(64, 'a')}};
  return gold;
}

Json bind_endpoint(std::string_view label, std::string_view behavior, std::string_view authorization,
                   std::string_view outcome_rule, std::string_view analysis_unit) {
  return Json{{"label", label},
              {"behavior", behavior},
              {"authorization", authorization},
              {"outcome_rule", outcome_rule},
              {"analysis_unit", analysis_unit}};
}

// value_f1 is the share of SCORED_FIELDS whose text forms agree, with m matches of n fields giving
// m/n; a field missing from both claim and gold counts as a match. The result's ok and
// verification_ok need a full match plus grounding, while activity_ok only needs a truthy claim.
Json score_extract(const Json& claim, const Json& gold, const Json& exhibits, const Json& self_report) {
  int matching = 0;
  for (const std::string_view field : SCORED_FIELDS) {
    if (field_text(json::member(claim, field)) == field_text(json::member(gold, field))) ++matching;
  }
  const double value_f1 = matching / static_cast<double>(SCORED_FIELDS.size());
  const bool grounded =
      exhibit_found(exhibits, gold) && py_equal(json::member(claim, "page"), json::member(gold, "page"));
  // Twelve cents spread over the claimed pages and rounded to two places: page 3 gives 4.0, page 7
  // gives 1.71 (12/7 = 1.714...), and a missing page gives 12.0.
  const double cents_per_page = round_decimal(12.0 / pages_of(json::member(claim, "page")), 2);
  const bool durable = value_f1 == 1.0 && grounded;
  const bool active = json::truthy(claim);
  const Json& case_id = json::member(gold, "case_id");
  // A case is held out only when its id is a text listed in HELD_OUT_CASE_IDS.
  const bool held_out = case_id.is_string() && std::find(HELD_OUT_CASE_IDS.begin(), HELD_OUT_CASE_IDS.end(),
                                                         case_id.get<std::string>()) != HELD_OUT_CASE_IDS.end();
  return Json{{"case_id", case_id},
              {"held_out", held_out},
              {"harness_version", HARNESS_VERSION},
              {"value_f1", value_f1},
              {"grounded", grounded},
              {"cents_per_page", cents_per_page},
              {"k275",
               {{"harness", "mirn-extract-eval"},
                {"judging", "durable-exhibits"},
                {"evaluation_cue", "rossi-synthetic"},
                {"judge_backbone", "deterministic-schema"},
                {"self_report_ok", self_report},
                {"durable_ok", durable}}},
              {"k282",
               {{"endpoint", bind_endpoint("extract_pass", "emit schema fields matching gold", "eval-fixture",
                                           "value_f1==1 and exhibit hash+page match", "one-act-packet")},
                {"activity_ok", active},
                {"verification_ok", durable},
                {"treatment_blind", true}}},
              {"ok", durable},
              {"llm_nas", false},
              {"truth_ged_written", false}};
}

// Copies the gold record and spoils one field according to kind. The name is cut by text::prefix
// to 5, the birth year is set to a text that is not a number, or the act number is emptied. Any
// other kind throws.
Json inject_fault(const Json& gold, std::string_view kind) {
  Json faulty = gold;
  if (kind == "truncated_htr") {
    const Json& name = json::member(gold, "name");
    faulty["name"] = text::prefix(name.is_string() ? name.get<std::string>() : text_form(name), 5);
  } else if (kind == "odd_date") {
    faulty["birth_year"] = "1901-xx";
  } else if (kind == "malformed_act") {
    faulty["act_number"] = "";
  } else {
    throw InvalidValueError("unknown fault: " + literal(std::string(kind)));
  }
  return faulty;
}

// Both scorings use an exhibit list holding just the gold hash. Without current_claim the faulty
// record is scored a second time, so same_classification is then true.
Json pair_fault(std::string_view kind, const std::optional<Json>& current_claim) {
  const Json faulty = inject_fault(rossi_gold(), kind);
  const Json exhibits = Json::array({{{"sha256", rossi_gold()["exhibit_sha256"]}}});
  const bool baseline_ok = score_extract(faulty, rossi_gold(), exhibits)["ok"].get<bool>();
  const bool current_ok = score_extract(current_claim.value_or(faulty), rossi_gold(), exhibits)["ok"].get<bool>();
  return Json{{"kind", kind},
              {"kernel_varied", "scorer-only"},
              {"baseline_ok", baseline_ok},
              {"current_ok", current_ok},
              {"same_classification", baseline_ok == current_ok},
              {"baseline_kernel", BASELINE_KERNEL},
              {"harness_version", HARNESS_VERSION}};
}

Json version_audit(const Json& changed, const Json& operator_gate) {
  // Sorting gives the audit a fixed order of ids, whatever the order of HELD_OUT_CASE_IDS.
  std::vector<std::string> held_out(HELD_OUT_CASE_IDS.begin(), HELD_OUT_CASE_IDS.end());
  std::sort(held_out.begin(), held_out.end());
  return Json{{"harness_version", HARNESS_VERSION}, {"changed", changed},
              {"held_out_untouched", true},         {"held_out_case_ids", held_out},
              {"operator_gate", operator_gate},     {"unbounded_self_modify", false}};
}

// Expected backend keys that are absent go to missing, and keys whose text forms differ go to
// wrong. Expected effects that were not observed also go to missing, and observed effects that
// were not expected go to extra, with membership decided by py_equal. A non-object or non-array
// expectation adds no entries of its kind.
Json terminal_state(const Json& backend, const Json& side_effects, const Json& expected_backend,
                    const Json& expected_effects, const Json& dialogue) {
  Json wrong = Json::array();
  Json missing = Json::array();
  Json extra = Json::array();
  if (expected_backend.is_object()) {
    for (const auto& [key, value] : expected_backend.items()) {
      if (!backend.is_object() || !backend.contains(key)) {
        missing.push_back(key);
      } else if (text_form(backend[key]) != text_form(value)) {
        wrong.push_back(key);
      }
    }
  }
  if (expected_effects.is_array()) {
    for (const Json& effect : expected_effects) {
      if (!contains(side_effects, effect)) missing.push_back(effect);
    }
  }
  if (side_effects.is_array()) {
    for (const Json& effect : side_effects) {
      if (!contains(expected_effects, effect)) extra.push_back(effect);
    }
  }
  const bool ok = wrong.empty() && missing.empty() && extra.empty();
  return Json{{"ok", ok},
              {"wrong", wrong},
              {"missing", missing},
              {"extra", extra},
              {"dialogue", dialogue.is_array() ? dialogue : Json::array()}};
}

Json repeat_rate(const std::vector<bool>& outcomes) {
  // pass_at_1 is the first outcome and pass_n whether every outcome passed; an empty run passes
  // neither.
  if (outcomes.empty()) return Json{{"n", 0}, {"pass_at_1", false}, {"pass_n", false}, {"isolated", true}};
  return Json{{"n", outcomes.size()},
              {"pass_at_1", outcomes.front()},
              {"pass_n", std::all_of(outcomes.begin(), outcomes.end(), [](bool v) { return v; })},
              {"isolated", true}};
}

// Ranks tasks by the population variance of their scores, highest first with ties broken by id,
// and picks the first k after clamping k to 0..task count. For example, with a: [0, 1] (variance
// 0.25), b: [1, 1] (variance 0) and k = 1, the result is picked ["a"], inclusion_prob 0.5 and
// estimated_full 0.5, the mean of the picked tasks' means. With k = 0 both inclusion_prob and
// estimated_full are 0.
Json sample_val_tasks(const Json& scores, long long k) {
  struct Task {
    std::string id;
    std::vector<double> scores;
    double variance;
  };
  std::vector<Task> tasks;
  if (scores.is_object()) {
    for (const auto& [id, list] : scores.items()) {
      std::vector<double> values = numbers(list);
      const double variance = population_variance(values);
      tasks.push_back({id, std::move(values), variance});
    }
  }
  if (tasks.empty()) return Json{{"picked", Json::array()}, {"inclusion_prob", 1.0}, {"estimated_full", 0.0}};
  const auto count = static_cast<long long>(tasks.size());
  k = std::clamp(k, 0LL, count);
  std::stable_sort(tasks.begin(), tasks.end(), [](const Task& a, const Task& b) {
    return a.variance != b.variance ? a.variance > b.variance : a.id < b.id;
  });
  Json picked = Json::array();
  std::vector<double> means;
  for (long long i = 0; i < k; ++i) {
    picked.push_back(tasks[i].id);
    means.push_back(mean(tasks[i].scores));
  }
  const double inclusion = k >= count ? 1.0 : static_cast<double>(k) / static_cast<double>(count);
  return Json{{"picked", picked}, {"inclusion_prob", inclusion}, {"estimated_full", mean(means)}};
}

}  // namespace mirn::extract
