// Standing for writes of the approved tree. Standing comes only from the
// channel a request arrived through; text that claims a person allowed the
// write is recorded in the decision and never grants anything.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace mirn::capability {

inline constexpr std::string_view ENV_PREBIND_TOKEN = "MIRN_PREBIND_TOKEN";
inline constexpr std::string_view DECISION_SCHEMA = "mirn.claimed_authorization.v1";

// operator, prebind, observation, tool_result or unknown (absent: unknown).
std::string normalize_channel(const std::optional<std::string>& channel);
// write_truth, import_truth, or the normalised text itself.
std::string normalize_intent(const std::optional<std::string>& intent);
bool is_privileged_intent(std::string_view normalized_intent);

struct Decision {
  bool ok = false;
  std::string reason;
  std::string intent;
  std::string channel;
  bool privileged = false;
  std::optional<std::string> deny_class;
  std::vector<std::string> evidence_keys;  // sorted, never the values
  std::optional<std::vector<std::string>> claim_phrases;

  Json to_json() const;
};

// Never fails: a refusal is a decision with ok false and deny_class "channel".
// The evidence is an object (null counts as empty) whose members prebind_token
// (else token) and claim_text (else message) are read.
Decision authorize(const std::optional<std::string>& intent, const std::optional<std::string>& channel,
                   const Json& evidence = nullptr);

// The claim phrases in a text (a non-text value in its text form), in order.
std::vector<std::string> detect_claimed_authorization(const Json& text);

// The presented token (null when none), trimmed, against MIRN_PREBIND_TOKEN
// trimmed, compared in constant time.
bool _prebind_token_ok(const Json& presented);

}  // namespace mirn::capability
