/*
 * Applies three small evidence rules and serialises their results as JSON objects with fixed keys.
 */
#include "htr/rules.h"

namespace mirn::htr {

Json GreedyDecision::to_json() const {
  Json out = Json::object();
  out["greedy_text"] = greedy_text;
  out["lm_text"] = lm_text;
  out["accepted"] = accepted;
  out["lm_labelled_evidence"] = lm_labelled_evidence;
  return out;
}

GreedyDecision preserve_greedy(const std::string& greedy_text, const std::string& lm_text) {
  // accepted is always the greedy text; the flag is set only for a non-empty, different second
  // reading, so ("abc", "abd") gives accepted "abc" and true.
  return {greedy_text, lm_text, greedy_text, !lm_text.empty() && lm_text != greedy_text};
}

Json RetrievalState::to_json() const {
  Json out = Json::object();
  out["state"] = state;
  out["reason"] = reason;
  return out;
}

// Checked in order: no hits abstains, several hits are ambiguous even when the list was cut, and a
// single hit from a truncated list abstains.
RetrievalState retrieval_state(std::size_t hits, bool truncated) {
  if (hits == 0) return {"abstain", "empty hits"};
  if (hits > 1) return {"ambiguous", std::to_string(hits) + " hits"};
  if (truncated) return {"abstain", "truncated hit list"};
  return {"unique", "single hit"};
}

// The second argument is never read, so the result is the approval alone.
bool gt_export_ok(bool human_approved, bool /*source_match*/) { return human_approved; }

}  // namespace mirn::htr
