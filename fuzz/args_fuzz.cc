// Fuzz target of the command-line parser on the engine's real command tree:
// the input, split on NUL bytes, is the argument vector. The parse must end,
// never crash, and give a consistent result; no handler runs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/args.h"
#include "common/json.h"
#include "mirn_cli/cli.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

const mirn::args::Parser& engine_parser() {
  static const mirn::command::Runtime runtime;
  static const auto parser = mirn::cli::build_parser(runtime);
  return *parser;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> argv;
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      argv.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (size > 0) argv.push_back(std::move(current));

  const mirn::args::ParseResult result = mirn::args::parse(engine_parser(), argv);
  const std::string error_mark = ": error: ";
  if (result.ok) {
    require(result.exit_code == 0 && result.out.empty() && result.err.empty());
    const mirn::args::Invocation& inv = result.invocation;
    require(inv.values().is_object());
    // A leaf command binds a handler; a family or group word alone does not.
    require(!inv.handler || !inv.command_words.empty());
    // Every declared name reads without failing, whatever its value.
    for (const auto& item : inv.values().items()) {
      (void)inv.has(item.key());
      (void)inv.str(item.key());
      (void)inv.opt_int(item.key());
      (void)inv.opt_bool(item.key());
      (void)inv.strings(item.key());
    }
    (void)inv.vault_root();
  } else if (result.exit_code == 0) {
    require(!result.out.empty() && result.err.empty());  // help or version
  } else {
    require(result.exit_code == 2 && result.out.empty());
    require(result.err.rfind("usage: ", 0) == 0 && result.err.back() == '\n');
    require(result.err.find(error_mark) != std::string::npos);
  }

  // The help formatter on arbitrary texts: names, help and description taken
  // from the input (invalid UTF-8, long words and hyphens included).
  if (!argv.empty()) {
    mirn::args::Parser echo(argv.front(), argv.back());
    echo.option("--" + argv.front(), argv.back()).metavar(argv.back());
    echo.positional(argv.back(), argv.front()).nargs(mirn::args::Nargs::kZeroOrMore);
    echo.command(argv.back(), argv.front());
    require(!echo.format_help().empty() && !echo.format_usage().empty());
  }
  return 0;
}
