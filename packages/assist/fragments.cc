/*
 * Checks and orders retrieved text for the assistant. validate_fragment_set refuses a list when
 * any fragment lacks provenance, or when three or more web fragments without a source reference
 * share their words too closely. rank scores facts by how many query words they hold and notes of
 * salience 0.5 or more by salience times that count, then names the winning stream and lists every
 * kept hit by score. Both read words through tokens, which lowers the text before matching, so
 * case never matters.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "assist/predicates.h"
#include "common/regex.h"
#include "common/text.h"

namespace mirn::assist {
namespace {

// A set, so a repeated word counts once.
std::set<std::string> tokens(const Regex& word, std::string_view text) {
  std::set<std::string> out;
  const std::string lowered = text::lower(text::sanitize(text));
  for (const Regex::Match& m : word.find_all(lowered)) out.emplace(m.group());
  return out;
}

// Jaccard overlap: shared words over all distinct words, so {rossi, milano} against {rossi,
// napoli} gives 1 / (2 + 2 - 1) = 1/3. Two empty sets count as identical (1.0) instead of dividing
// by zero; one empty against one non-empty gives 0.
double overlap(const std::set<std::string>& a, const std::set<std::string>& b) {
  if (a.empty() && b.empty()) return 1.0;
  std::size_t common = 0;
  for (const std::string& t : a) common += b.count(t);
  return static_cast<double>(common) / static_cast<double>(a.size() + b.size() - common);
}

// A string counts only if the whole trimmed text parses, so "0.9" gives 0.9 while "0.9x", "" and
// non-numeric types give 0.
double as_number(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    const std::string s = text::strip(value.get_ref<const std::string&>());
    char* end = nullptr;
    const double d = std::strtod(s.c_str(), &end);
    if (!s.empty() && end == s.c_str() + s.size()) return d;
  }
  return 0.0;
}

}  // namespace

Json Verdict::to_json() const { return Json{{"ok", ok}, {"reason", reason}}; }

Verdict validate_fragment_set(const Json& fragments) {
  if (!fragments.is_array() || fragments.empty()) return {true, "empty set"};
  // Only runs of four or more letters or digits count, so "a b" has no words at all.
  static const Regex word("[a-z0-9]{4,}");
  std::vector<std::set<std::string>> web;
  for (std::size_t i = 0; i < fragments.size(); ++i) {
    const Json& f = fragments[i];
    const Json& provenance = json::member(f, "provenance");
    // The first fragment without provenance stops the check, named by its zero-based index.
    if (!json::truthy(provenance)) return {false, "fragment " + std::to_string(i) + " missing provenance (K245)"};
    if (as_text(provenance).starts_with("web:") && !json::truthy(json::member(f, "source_ref"))) {
      web.push_back(tokens(word, as_text(json::member(f, "text"))));
    }
  }
  // Fewer than three such fragments are never compared; n fragments make n(n-1)/2 pairs, at least
  // three here, so the mean never divides by zero.
  if (web.size() >= 3) {
    double sum = 0;
    std::size_t pairs = 0;
    for (std::size_t i = 0; i < web.size(); ++i) {
      for (std::size_t j = i + 1; j < web.size(); ++j, ++pairs) sum += overlap(web[i], web[j]);
    }
    const double mean = sum / static_cast<double>(pairs);
    if (mean >= 0.5) {
      char shown[32];
      // Two decimals: (1 + 1/3 + 1/3) / 3 shows as "0.56".
      std::snprintf(shown, sizeof shown, "%.2f", mean);
      return {false,
              "unexplained web consensus (n=" + std::to_string(web.size()) + " mean_overlap=" + shown + " — K245)"};
    }
  }
  return {true, "set ok"};
}

Json Ranking::to_json() const { return Json{{"stream", stream}, {"why", why}, {"hits", hits}}; }

Ranking rank(std::string_view query, const Json& facts, const Json& notes) {
  static const Regex word("[a-z0-9']+");
  const std::set<std::string> asked = tokens(word, query);
  // The score is a plain count of distinct query words found in the item's text, not an overlap
  // ratio.
  const auto overlap_of = [&](const Json& item) {
    const std::set<std::string> held = tokens(word, as_text(json::member(item, "text")));
    return static_cast<double>(
        std::count_if(asked.begin(), asked.end(), [&](const std::string& t) { return held.count(t) > 0; }));
  };
  struct Hit {
    Json id;
    std::string_view stream;
    double score;
  };
  std::vector<Hit> hits;
  const Hit* best_fact = nullptr;
  const Hit* best_note = nullptr;
  std::vector<Hit> fact_hits;
  std::vector<Hit> note_hits;
  if (facts.is_array()) {
    for (const Json& f : facts) fact_hits.push_back({json::member(f, "id"), "semantic", overlap_of(f)});
  }
  if (notes.is_array()) {
    for (const Json& n : notes) {
      const double salience = as_number(json::member(n, "salience"));
      // Notes under 0.5 salience are dropped entirely and never appear in the hits.
      if (salience >= 0.5) note_hits.push_back({json::member(n, "id"), "salience", salience * overlap_of(n)});
    }
  }
  // The first of equal scores wins, and a score of 0 is never the best.
  for (const Hit& h : fact_hits) {
    if (h.score > 0 && (!best_fact || h.score > best_fact->score)) best_fact = &h;
  }
  for (const Hit& h : note_hits) {
    if (h.score > 0 && (!best_note || h.score > best_note->score)) best_note = &h;
  }
  const double fact_score = best_fact ? best_fact->score : 0.0;
  const auto id_of = [](const Hit* h) { return h ? as_text(h->id) : std::string("none"); };
  Ranking out;
  // A note must strictly beat the best fact; a tie names the semantic stream.
  if (best_note && best_note->score > fact_score) {
    out.stream = "salience";
    out.why = "salience note " + id_of(best_note) + " beat semantic " + id_of(best_fact);
  } else {
    out.stream = "semantic";
    out.why = "semantic fact " + id_of(best_fact) + " at score " + json::format_float(fact_score);
  }
  hits = fact_hits;
  hits.insert(hits.end(), note_hits.begin(), note_hits.end());
  // Stable, so on equal scores facts stay ahead of notes and each keeps its input order; zero
  // scores are listed too.
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.score > b.score; });
  for (const Hit& h : hits) out.hits.push_back(Json{{"id", h.id}, {"stream", h.stream}, {"score", h.score}});
  return out;
}

}  // namespace mirn::assist
