// The support diagnostics pack: a short, redacted Markdown text that the user
// pastes into an e-mail. It never holds vault files, notes or secrets, and
// the engine never sends it anywhere.
#pragma once

#include <optional>
#include <string>

namespace mirn::support {

// The 38 lines of the pack, each ended by a line feed.
std::string build_support_pack(const std::optional<std::string>& via, std::optional<bool> engine_ok,
                               const std::optional<std::string>& note);

}  // namespace mirn::support
