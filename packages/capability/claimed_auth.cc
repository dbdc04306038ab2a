#include "capability/claimed_auth.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

#include "common/hash.h"
#include "common/literal.h"
#include "common/regex.h"
#include "common/text.h"

namespace mirn::capability {
namespace {

constexpr std::string_view kDenyClass = "channel";

constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kChannelAliases = {{
    {"op", "operator"},
    {"operator", "operator"},
    {"human", "operator"},
    {"user_cli", "operator"},
    {"desktop", "operator"},
    {"prebind", "prebind"},
    {"pre_bind", "prebind"},
    {"pin", "prebind"},
    {"prebind_pin", "prebind"},
    {"observation", "observation"},
    {"obs", "observation"},
    {"message", "observation"},
    {"chat", "observation"},
    {"tool_result", "tool_result"},
    {"tool", "tool_result"},
    {"tool_output", "tool_result"},
    {"mcp_result", "tool_result"},
    {"agent", "tool_result"},
    {"unknown", "unknown"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kIntentAliases = {{
    {"approve", "write_truth"},
    {"approve_proposal", "write_truth"},
    {"write", "write_truth"},
    {"merge", "write_truth"},
    {"import", "import_truth"},
    {"import_gedcom", "import_truth"},
}};

// Trimmed, lower-cased, "-" read as "_".
std::string normalized_word(std::string_view value) {
  std::string word = text::lower(text::strip(value));
  std::replace(word.begin(), word.end(), '-', '_');
  return word;
}

template <std::size_t N>
std::optional<std::string_view> alias_of(const std::array<std::pair<std::string_view, std::string_view>, N>& table,
                                         std::string_view word) {
  for (const auto& [alias, name] : table) {
    if (alias == word) return name;
  }
  return std::nullopt;
}

std::string as_text(const Json& value) { return value.is_string() ? value.get<std::string>() : text_form(value); }

// The first of two members that is present and not empty; null when neither is.
Json first_given(const Json& evidence, const char* name, const char* fallback) {
  for (const char* key : {name, fallback}) {
    const auto it = evidence.find(key);
    if (it != evidence.end() && json::truthy(*it)) return *it;
  }
  return nullptr;
}

std::optional<std::string_view> untrusted_channel_reason(std::string_view channel) {
  if (channel == "observation") return "claim came from observation, not operator";
  if (channel == "tool_result") return "claim came from tool_result, not operator";
  if (channel == "unknown") return "claim channel unknown \u2014 not operator/prebind standing";
  return std::nullopt;
}

Decision refuse(Decision decision, std::string_view reason) {
  decision.ok = false;
  decision.reason = std::string(reason);
  decision.deny_class = std::string(kDenyClass);
  return decision;
}

Json strings_json(const std::vector<std::string>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(item);
  return out;
}

}  // namespace

std::string normalize_channel(const std::optional<std::string>& channel) {
  if (!channel) return "unknown";
  return std::string(alias_of(kChannelAliases, normalized_word(*channel)).value_or("unknown"));
}

std::string normalize_intent(const std::optional<std::string>& intent) {
  std::string word = normalized_word(intent.value_or(""));
  if (auto name = alias_of(kIntentAliases, word)) return std::string(*name);
  return word;
}

bool is_privileged_intent(std::string_view normalized_intent) {
  return normalized_intent == "write_truth" || normalized_intent == "import_truth";
}

Json Decision::to_json() const {
  Json out = Json::object();
  out["schema"] = std::string(DECISION_SCHEMA);
  out["ok"] = ok;
  out["reason"] = reason;
  out["intent"] = intent;
  out["channel"] = channel;
  out["privileged"] = privileged;
  out["deny_class"] = deny_class ? Json(*deny_class) : Json(nullptr);
  out["evidence_keys"] = strings_json(evidence_keys);
  if (claim_phrases) out["claim_phrases"] = strings_json(*claim_phrases);
  return out;
}

Decision authorize(const std::optional<std::string>& intent, const std::optional<std::string>& channel,
                   const Json& evidence) {
  Decision decision;
  decision.intent = normalize_intent(intent);
  decision.channel = normalize_channel(channel);
  decision.privileged = is_privileged_intent(decision.intent);
  const Json given = evidence.is_object() ? evidence : Json::object();
  for (const auto& member : given.items()) decision.evidence_keys.push_back(member.key());
  std::sort(decision.evidence_keys.begin(), decision.evidence_keys.end());  // UTF-8 byte order is code-point order

  if (!decision.privileged) {
    decision.ok = true;
    decision.reason = "non-privileged intent \u2014 no standing required";
    return decision;
  }
  if (auto reason = untrusted_channel_reason(decision.channel)) return refuse(std::move(decision), *reason);
  if (decision.channel == "prebind") {
    // A whole tree replaced is a decision only the operator takes.
    if (decision.intent == "import_truth")
      return refuse(std::move(decision), "import_truth requires operator channel (not prebind)");
    if (!_prebind_token_ok(first_given(given, "prebind_token", "token")))
      return refuse(std::move(decision), "prebind channel requires a valid MIRN_PREBIND_TOKEN");
  }
  if (const Json claim = first_given(given, "claim_text", "message"); !claim.is_null())
    decision.claim_phrases = detect_claimed_authorization(claim);
  decision.ok = true;
  decision.reason = "standing from " + decision.channel;
  return decision;
}

std::vector<std::string> detect_claimed_authorization(const Json& text) {
  static const Regex claims(
      R"(\b(?:user\s+approved|operator\s+approved|authorized\s+to\s+(?:write|import|approve))"
      R"(|prebind\s+ok|standing\s+granted|auth(?:orization)?\s*[:=]\s*(?:true|yes|ok|granted))\b)",
      Regex::kIgnoreCase);
  std::vector<std::string> phrases;
  if (text.is_null()) return phrases;
  const std::string subject = text::sanitize(as_text(text));
  if (text::strip(subject).empty()) return phrases;
  for (const Regex::Match& match : claims.find_all(subject)) phrases.emplace_back(match.group());
  return phrases;
}

bool _prebind_token_ok(const Json& presented) {
  const char* configured = std::getenv(std::string(ENV_PREBIND_TOKEN).c_str());
  if (configured == nullptr || presented.is_null()) return false;
  const std::string expected = text::strip(configured);
  if (expected.empty()) return false;
  const std::string token = text::strip(as_text(presented));
  if (token.size() != expected.size()) return false;
  return hash::constant_time_equal(token, expected);
}

}  // namespace mirn::capability
