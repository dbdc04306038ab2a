// mirn-desktop-headless: the desktop's commands for tests and scripts.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>

#include "common/args.h"
#include "headless/driver.h"
#include "headless/scripted_dialog.h"

int main(int argc, char** argv) {
  // A reader that goes away must not end the desktop mid-reply; writes
  // report EPIPE instead.
  std::signal(SIGPIPE, SIG_IGN);
  std::ios::sync_with_stdio(false);

  using namespace mirn;
  args::Parser parser("mirn-desktop-headless",
                      "Answers desktop commands without a window: one JSON request per line on standard input "
                      "(serve), or one command (call).");
  parser.option("--dev-checkout", "development checkout folder of the desktop sources (\"\" for none)").metavar("DIR");
  parser.option("--pick-answer", "file answering each file dialog: a JSON array of paths, or null for a cancel")
      .metavar("FILE");
  parser.option("--pick-log", "file that gets one JSON line {title, filters} per file dialog").metavar("FILE");
  parser.commands_optional();
  args::Parser& call = parser.command("call", "run one command and print its value");
  call.positional("desktop_command", "desktop command name").metavar("command");
  call.positional("args", "arguments as a JSON object").nargs(args::Nargs::kOptional);
  // The parser gets the words after the program name, so argv[0] is never taken for an option or
  // command.
  const args::ParseResult parsed = args::parse(parser, std::vector<std::string>(argv + 1, argv + argc));
  // On failure, any text the parser prepared for either stream is printed before returning its
  // exit code.
  if (!parsed.ok) {
    std::fputs(parsed.out.c_str(), stdout);
    std::fputs(parsed.err.c_str(), stderr);
    return parsed.exit_code;
  }
  const args::Invocation& inv = parsed.invocation;

  desktop::Desktop state(desktop::Context::from_process());
  // Options are read back under underscore names, so --dev-checkout is dev_checkout; an empty
  // string given here is stored as it is.
  if (auto dir = inv.opt_str("dev_checkout")) state.context.dev_checkout_dir = *dir;
  const auto as_path = [](std::optional<std::string> value) -> std::optional<desktop::Path> {
    if (!value) return std::nullopt;
    return desktop::Path(*value);
  };
  // A scripted dialog is installed every time: without --pick-answer each pick fails as
  // unavailable, and without --pick-log nothing is logged.
  state.context.file_dialog = std::make_shared<desktop::headless::ScriptedFileDialog>(
      as_path(inv.opt_str("pick_answer")), as_path(inv.opt_str("pick_log")));
  // Only a first command word of "call" runs one command; every other invocation reads requests
  // from std::cin until it ends.
  if (!inv.command_words.empty() && inv.command_words[0] == "call")
    return desktop::headless::call(state, inv.str("desktop_command"), inv.str("args"), stdout, stderr);
  return desktop::headless::serve(state, std::cin, stdout);
}
