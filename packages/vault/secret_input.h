// Where a command finds the passphrase and a secret value: the explicit
// option, else a line of standard input when asked for, else the
// environment, else (for the passphrase only) a prompt on the terminal.
// The passphrase is resolved first, so with both standard-input switches
// set its line comes before the value's.
#pragma once

#include <optional>
#include <string>

namespace mirn::vault {

inline constexpr const char* ENV_PASSPHRASE = "MIRN_PASSPHRASE";
inline constexpr const char* ENV_PASSPHRASE_STDIN = "MIRN_PASSPHRASE_STDIN";
inline constexpr const char* ENV_SECRET_VALUE = "MIRN_SECRET_VALUE";
inline constexpr const char* ENV_SECRET_VALUE_STDIN = "MIRN_SECRET_VALUE_STDIN";

// Both raise InputRequiredError when there is nowhere to take the secret from.
std::string resolve_passphrase(const std::optional<std::string>& explicit_value);
std::string resolve_secret_value(const std::optional<std::string>& explicit_value);

}  // namespace mirn::vault
