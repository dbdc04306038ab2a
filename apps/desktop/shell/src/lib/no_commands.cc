// Stands in for the desktop's command table in a build without it: every
// call is refused as unknown.
#include "lib/registry.h"

namespace mirn::desktop::shell {

CommandTable desktop_commands() {
  return {
      [](std::string_view name, const Json&) -> std::variant<PreparedCall, Refusal> {
        return Refusal{Refusal::Kind::kUnknownCommand, std::string(name), {}, {}};
      },
      [](std::function<void()> job) { job(); },
  };
}

}  // namespace mirn::desktop::shell
