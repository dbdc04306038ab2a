// Three small rules for recognition evidence: a second reading never
// replaces the recogniser's text, a retrieval answers only when it is sure,
// and only a human approval allows a ground-truth export.
#pragma once

#include <cstddef>
#include <string>

#include "common/json.h"

namespace mirn::htr {

struct GreedyDecision {
  std::string greedy_text;
  std::string lm_text;
  std::string accepted;               // always the greedy text
  bool lm_labelled_evidence = false;  // the other text is non-empty and differs

  Json to_json() const;
};
GreedyDecision preserve_greedy(const std::string& greedy_text, const std::string& lm_text);

struct RetrievalState {
  std::string state;  // "unique", "ambiguous" or "abstain"
  std::string reason;

  Json to_json() const;
};
RetrievalState retrieval_state(std::size_t hits, bool truncated = false);

// True only when a human approved the line; a source match alone never is.
bool gt_export_ok(bool human_approved, bool source_match = false);

}  // namespace mirn::htr
