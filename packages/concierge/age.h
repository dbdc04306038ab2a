// The external `age` program in passphrase mode. It reads a passphrase only
// from its terminal, so it runs on a pseudo-terminal of its own and the
// passphrase is typed there once echo is off (twice when sealing); what it
// shows on the terminal is discarded.
#pragma once

#include <filesystem>
#include <string_view>

namespace mirn::concierge {

// Seconds to wait for each passphrase prompt (default 30).
inline constexpr const char* ENV_AGE_PROMPT_TIMEOUT = "MIRN_AGE_PROMPT_TIMEOUT";

// True when a program named `age` is found on the search path.
bool age_available();

// InvalidValueError "a passphrase with control characters cannot be passed
// to age": a terminal would read such bytes as editing keys.
void check_age_passphrase(std::string_view passphrase);

// One `age` run each; BundleCryptoError "age CLI not found on PATH", age's
// own message, or "age encrypt failed" / "age decrypt failed".
void encrypt_file_age(const std::filesystem::path& source, const std::filesystem::path& destination,
                      std::string_view passphrase);
void decrypt_file_age(const std::filesystem::path& source, const std::filesystem::path& destination,
                      std::string_view passphrase);

}  // namespace mirn::concierge
