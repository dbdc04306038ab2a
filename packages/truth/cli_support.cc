/*
 * Supplies the options shared by the `truth` commands, plus the Standing built from them: the
 * channel, with operator as its default, and a prebind token taken from the option first, then
 * from the environment.
 */
#include <cstdlib>

#include "capability/claimed_auth.h"
#include "common/io.h"
#include "common/text.h"
#include "truth/cli_commands.h"

namespace mirn::truth {
namespace {

// A variable that is unset, empty or only whitespace gives nullopt, so a blank variable counts as
// no token.
std::optional<std::string> token_from_environment() {
  const char* value = std::getenv(std::string(capability::ENV_PREBIND_TOKEN).c_str());
  if (value == nullptr) return std::nullopt;
  std::string token = text::strip(value);
  if (token.empty()) return std::nullopt;
  return token;
}

}  // namespace

void add_project_option(args::Parser& command) { command.option("--project", "project id").required(); }

void add_standing_options(args::Parser& command) {
  command.option("--channel", "claimed-auth channel (default: operator; prebind needs MIRN_PREBIND_TOKEN)")
      .default_value("operator");
  command.option("--prebind-token", "prebind token (or set MIRN_PREBIND_TOKEN)");
}

Standing standing_from(const args::Invocation& inv) {
  Standing standing;
  // An empty channel leaves the Standing's default channel in place.
  if (std::string channel = inv.str("channel"); !channel.empty()) standing.channel = std::move(channel);
  // A non-empty option wins over the environment and prints a warning on standard error, but the
  // command still runs.
  if (std::string token = inv.str("prebind_token"); !token.empty()) {
    io::err_line(
        "warning: --prebind-token leaves the token in the argument list, where other programs can read it; "
        "prefer MIRN_PREBIND_TOKEN");
    standing.prebind_token = std::move(token);
  } else {
    standing.prebind_token = token_from_environment();
  }
  return standing;
}

}  // namespace mirn::truth
