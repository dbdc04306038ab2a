// The secret strip for every text bound for a language model: full social
// security numbers become a token naming the registry entry with the same
// last four digits (or a masked last-four form), codice fiscale codes are
// always redacted, and on request passport-like numbers and extra personal
// data. It matches by last four digits only and never opens the envelope.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/project.h"
#include "common/regex.h"

namespace mirn::strip {

inline constexpr const char* ENV_EXTRA_PII = "MIRN_STRIP_EXTRA_PII";

// "⟦SSN:<secret_id>:last4=<last4>⟧"
std::string format_ssn_token(std::string_view secret_id, std::string_view last4);
// MIRN_STRIP_EXTRA_PII, trimmed and lower-cased, is 1, on, yes or true.
bool extra_pii_enabled_from_env();

struct StripOptions {
  bool passport = false;
  bool extra_pii = false;  // credentials, e-mail addresses, telephone numbers
};

// The strip over given registry entries.
std::string strip_text(std::string_view text, const Json& registry_entries, const StripOptions& options);

// The strip over the project's registry ("project not found: <id>" when it
// is missing); extra PII from the environment unless given.
std::string strip_for_llm(std::string_view text, const Project& project, bool passport = false,
                          std::optional<bool> extra_pii = std::nullopt);

// Puts the full values back in place of SSN tokens, revealing each distinct
// secret once through the audited reveal. For the user's own side only.
std::string reinflate_secrets(std::string_view text, const Project& project, const std::string& passphrase);

// Matches one SSN token; group 1 is the secret identifier, group 2 the last four.
const Regex& ssn_token_pattern();

}  // namespace mirn::strip
