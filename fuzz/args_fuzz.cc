// Fuzz target of the command-line parser: the input, split on NUL bytes, is
// the argument vector of a small parser with every feature the engine uses
// (nested command words, choices, whole numbers, a '+' positional, a paired
// switch, hidden and appending options, optional command words). The parse
// must end, never crash, and give a consistent result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/args.h"

namespace {

using mirn::args::Action;
using mirn::args::Invocation;
using mirn::args::Nargs;
using mirn::args::Parser;

int run(const Invocation& inv) { return static_cast<int>(inv.command_words.size()); }

void build(Parser& root) {
  root.version({"-V", "--version"}, "mirn 0.0.0 (build 0)", "show program's version number and exit");
  root.option("--vault-root", "override vault root").metavar("ROOT");
  root.commands_dest("family");

  Parser& intake = root.command("intake", "intake operations");
  intake.commands_dest("intake_cmd");
  Parser& add = intake.command("add", "copy files into raw/");
  add.positional("paths", "file paths to ingest").nargs(Nargs::kOneOrMore);
  add.option("--project", "project id").required();
  add.option("--tier", "declared tier")
      .choices({"public_tree", "family_private", "identity_secret"})
      .default_value("family_private");
  add.option("--notes", "notes").default_value("");
  add.handler(run);
  Parser& list = intake.command("list", "list intake items");
  list.option({"-p", "--project"}, "project id").required();
  list.flag("--json", "print JSON");
  list.option("--limit", "at most this many").integer().choices({"1", "10", "100"});
  list.handler(run);

  Parser& vault = root.command("vault", "vault operations");
  Parser& secret = vault.command("secret", "secrets");
  Parser& registry = secret.command("registry", "registry of secrets");
  registry.command("list", "list secrets").handler(run).flag("--json").hidden();
  Parser& reveal = secret.command("reveal", "reveal a secret");
  reveal.positional("name", "secret name").choices({"a", "b"});
  reveal.option("--times").integer().default_value("1");

  Parser& support = root.command("support", "support");
  Parser& pack = support.command("pack", "build a support pack").handler(run);
  pack.paired_flag("--engine-ok", "desktop engine status (optional)");
  pack.option("--via", "how the engine was found");
  pack.option("--note", "problem description");
  pack.option("--out", "write path");

  Parser& truth = root.command("truth", "truth layer");
  Parser& person = truth.command("propose-person", "propose a person").handler(run);
  person.option("--name", "full name").required();
  person.option("--birth-year", "birth year").integer();
  person.option("--birth-date", "ISO birth date");
  person.option("--image").action(Action::kAppend);
  person.option("--stages").nargs(Nargs::kZeroOrMore);
  person.option("--mode").nargs(Nargs::kOptional);
  person.option("--tags").nargs(Nargs::kOneOrMore);
  person.flag("-q", "quiet");
  person.option({"-k", "--keep"}, "keep").action(Action::kStoreFalse);
  person.positional("first").nargs(Nargs::kOptional);
  person.positional("rest").nargs(Nargs::kZeroOrMore);

  Parser& misc = root.command("misc", "misc").commands_dest("sub").commands_optional();
  misc.positional("count", "a number").integer();
  misc.flag("-1", "an option that looks like a negative number");
  misc.command("one", "one").positional("color").choices({"red", "green"});
  misc.command("two", "two").positional("x").nargs(Nargs::kOptional).default_value("7").integer();
}

void require(bool condition) {
  if (!condition) std::abort();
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

  Parser root("mirn", "fuzzed parser");
  build(root);
  const mirn::args::ParseResult result = mirn::args::parse(root, argv);

  const std::string error_mark = ": error: ";
  if (result.ok) {
    require(result.exit_code == 0 && result.out.empty() && result.err.empty());
    const Invocation& inv = result.invocation;
    require(inv.values.is_object());
    if (inv.handler) require(inv.handler(inv) == static_cast<int>(inv.command_words.size()));
    // Accessors take any value without failing.
    for (const auto& item : inv.values.items()) {
      (void)inv.has(item.key());
      (void)inv.str(item.key());
      (void)inv.opt_int(item.key());
      (void)inv.opt_bool(item.key());
      (void)inv.strings(item.key());
    }
    (void)inv.vault_root();
  } else if (result.exit_code == 0) {
    require(!result.out.empty() && result.err.empty());
  } else {
    require(result.exit_code == 2 && result.out.empty());
    require(result.err.rfind("usage: ", 0) == 0 && result.err.back() == '\n');
    require(result.err.find(error_mark) != std::string::npos);
  }

  // The help formatter on arbitrary texts: names, help and description taken
  // from the input (invalid UTF-8, long words and hyphens included).
  if (!argv.empty()) {
    Parser echo(argv.front(), argv.back());
    echo.option("--" + argv.front(), argv.back()).metavar(argv.back());
    echo.positional(argv.back(), argv.front()).nargs(Nargs::kZeroOrMore);
    echo.command(argv.back(), argv.front());
    require(!echo.format_help().empty() && !echo.format_usage().empty());
  }
  return 0;
}
