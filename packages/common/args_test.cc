// Tests of the command-line parser. The expected outcomes of the table were
// produced by Python's argparse (3.11) with the same parser: the engine must
// read a command line as the callers written against argparse meant it.
#include "common/args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json.h"

namespace mirn::args {
namespace {

// An engine-like tree: nested groups, required options, choices, whole
// numbers, a '+' positional, a paired switch, a hidden switch, appends.
void build(Parser& root) {
  // Asking for the version writes the text to out and gives exit 0 with ok false, as the {"-V"}
  // case shows. The prefix "--ver" reaches it too, but "--v" is ambiguous with --vault-root.
  root.version({"-V", "--version"}, "mirn 9.8.7 (build 6)", "show version");
  // The root's option is accepted only before the command word. After it, the table reports it as
  // unrecognized from the root's usage. An empty value stays "" rather than becoming null.
  root.option("--vault-root", "override vault root (else MIRN_VAULT_ROOT or ~/MirnVault)");
  // command() returns the child parser by reference so it can be configured in place. Unless
  // commands_dest renames it, the chosen word is stored under "command". A parser with children
  // but no chosen word fails with "the following arguments are required: command".
  Parser& project = root.command("project", "project operations");
  project.command("new", "create a project").positional("project_id", "project id");
  project.command("list", "list projects");
  // Four levels of groups end in a leaf named "list", the same word as intake's leaf. Values from
  // every level merge, so "command" holds the deepest word, "list".
  Parser& vault = root.command("vault", "vault operations");
  vault.command("view", "view");
  Parser& secret = vault.command("secret", "secrets");
  Parser& registry = secret.command("registry", "registry of secrets");
  registry.command("list", "list secrets").flag("--json", "json");
  Parser& add_secret = secret.command("add", "add a secret");
  // A required option appears without brackets in usage. It is named after missing positionals in
  // the "required" error, as "paths, --project" shows.
  add_secret.option("--project", "project id").required();
  add_secret.positional("name", "secret name");
  Parser& intake = root.command("intake", "intake operations");
  Parser& add = intake.command("add", "copy files into raw/ and update manifest");
  // A one-or-more positional may sit before or after --project. If an option splits the values, as
  // in "a b --project p c d", the second run is reported as unrecognized by the root.
  add.positional("paths", "file paths to ingest").nargs(Nargs::kOneOrMore);
  add.option("--project", "project id").required();
  // Choices appear in braces in usage and help. The value is checked against them when it is read,
  // and the default fills in when --tier is absent.
  add.option("--tier", "declared tier (default: family_private)")
      .choices({"public_tree", "family_private", "identity_secret"})
      .default_value("family_private");
  // An empty default stays "" in values; an option with no default reads as null.
  add.option("--notes", "notes applied to all items in this invocation").default_value("");
  Parser& list = intake.command("list", "list intake items");
  list.option("--project", "project id").required();
  list.flag("--json", "print JSON");
  Parser& support = root.command("support", "support");
  Parser& pack = support.command("pack", "build a support pack");
  // These three options declare no default, so each reads as null in the "support pack" cases when
  // it is not given.
  pack.option("--via", "how the desktop found the engine");
  // The paired switch adds --engine-ok and --no-engine-ok. It reads as null when neither is given,
  // true for the first and false for the second. "=yes" is rejected. "--engine" resolves, while
  // "--no" and "--n" are ambiguous with --note.
  pack.paired_flag("--engine-ok", "desktop engine status (optional)");
  pack.option("--note", "optional short problem description (redacted)");
  pack.option("--out", "optional write path (never under MirnVault)");
  Parser& truth = root.command("truth", "truth layer");
  // The help text here appears verbatim in this command's help case; none of it is parsed.
  Parser& person = truth.command("propose-person", "K232: pending proposal to add a new person");
  person.option("--name", "full name (e.g. Maria Rossi)").required();
  person.option("--place", "birth place / comune");
  // The integer conversion in the table accepts surrounding spaces, underscores between digits, a
  // leading minus and digits of other scripts. "19a0" is reported as an invalid int value.
  person.option("--birth-year", "birth year").integer();
  person.option("--birth-date", "ISO birth date if known");
  person.flag("--force", "create anyway");
  // A hidden flag is missing from usage and help yet still parses: values shows json false, or
  // true when given.
  person.flag("--json").hidden();
  Parser& pipeline = root.command("pipeline", "pipeline");
  Parser& run = pipeline.command("run", "run the pipeline");
  // dest renames the stored key from "p" to "project". The short option takes its value attached,
  // as "-pval", or after "=", as "-p=val".
  run.option("-p", "project").dest("project");
  // An append option starts as [] and gains one item per use. Both "--image a" and "--image=b" add
  // to the list.
  run.option("--image", "image path").action(Action::kAppend);
  run.option("--sha", "sha").action(Action::kAppend);
  // A zero-or-more option is null when absent and [] when given with no values, as "--stages
  // --tags ..." shows.
  run.option("--stages", "stages").nargs(Nargs::kZeroOrMore);
  // The value is converted before the choice check, so the error prints the number unquoted:
  // "invalid choice: 9 (choose from 1, 2, 3)".
  run.option("--limit", "limit").integer().choices({"1", "2", "3"});
  // An optional-value option followed by "--" takes no value and stays null. The "--" ends option
  // parsing, and the rest fill first and rest.
  run.option("--mode", "mode").nargs(Nargs::kOptional);
  // One-or-more on an option takes every following non-option token: "--tags t1 t2 x" leaves
  // nothing for the positionals. With no value at all it is an error.
  run.option("--tags", "tags").nargs(Nargs::kOneOrMore);
  // Single-dash switches combine, so "-qk" sets q and clears keep. In "-kx" the x is not a known
  // switch and is reported as an ignored explicit argument.
  run.flag("-q", "quiet");
  // Store-false defaults to true and sets false when given. Both names map to the dest "keep".
  run.option({"-k", "--keep"}, "keep").action(Action::kStoreFalse);
  // An optional positional followed by a zero-or-more one: with no words, first is null and rest
  // is []. With "f r1 r2", first is "f" and rest is ["r1","r2"].
  run.positional("first", "first").nargs(Nargs::kOptional);
  run.positional("rest", "rest").nargs(Nargs::kZeroOrMore);
  // This group keeps its chosen word under "sub", which may be null because the word is optional.
  // Its own integer positional comes first, so a child's usage prefix reads "misc count one".
  Parser& misc = root.command("misc", "misc").commands_dest("sub").commands_optional();
  misc.positional("count", "count").integer();
  // Choices on a positional are checked like those on options; the empty help string is accepted.
  misc.command("one", "one").positional("color", "").choices({"red", "green"});
  // The string default "7" passes through the integer conversion, so x reads 7 when omitted and 8
  // when "8" is given.
  misc.command("two", "two").positional("x", "x").nargs(Nargs::kOptional).default_value("7").integer();
}

// One expected outcome per command line. Help and version give exit 0 with ok false, usage errors
// give exit 2 with ok false, and only a successful parse fills values.
struct Case {
  std::vector<std::string> argv;
  int exit_code;
  bool ok;
  std::string out;
  std::string err;
  // Compared only when ok is true; both sides are reparsed and dumped so text formatting cannot
  // differ.
  std::string values;  // JSON of Invocation::values when ok
};

// Builds the trace label with each argument in brackets, so spaces and empty strings stay visible.
// For example, {"a b", ""} gives "mirn [a b] []".
std::string show(const std::vector<std::string>& argv) {
  std::string s = "mirn";
  for (const std::string& a : argv) s += " [" + a + "]";
  return s;
}

// A function-local static builds the table once, on first call, and every later call returns the
// same vector.
const std::vector<Case>& cases() {
  // Order matters in several rows. "-h" before a bad --tier prints help with exit 0, but a bad
  // --tier before "-h" fails first. A missing value, as in "--project --json", is reported as
  // "expected one argument".
  static const std::vector<Case> table = {
      {{},
       2,
       false,
       "",
       "usage: mirn [-h] [-V] [--vault-root VAULT_ROOT]\n"
       "            {project,vault,intake,support,truth,pipeline,misc} ...\n"
       "mirn: error: the following arguments are required: command\n",
       ""},
      {{"-V"}, 0, false, "mirn 9.8.7 (build 6)\n", "", ""},
      {{"project"},
       2,
       false,
       "",
       "usage: mirn project [-h] {new,list} ...\n"
       "mirn project: error: the following arguments are required: command\n",
       ""},
      {{"project", "foo"},
       2,
       false,
       "",
       "usage: mirn project [-h] {new,list} ...\n"
       "mirn project: error: argument command: invalid choice: 'foo' (choose from 'new', 'list')\n",
       ""},
      {{"project", "new"},
       2,
       false,
       "",
       "usage: mirn project new [-h] project_id\n"
       "mirn project new: error: the following arguments are required: project_id\n",
       ""},
      {{"project", "new", "p1"}, 0, true, "", "", R"({"vault_root":null,"command":"new","project_id":"p1"})"},
      {{"project", "new", "-h"},
       0,
       false,
       "usage: mirn project new [-h] project_id\n"
       "\n"
       "positional arguments:\n"
       "  project_id  project id\n"
       "\n"
       "options:\n"
       "  -h, --help  show this help message and exit\n",
       "",
       ""},
      {{"intake", "list", "--project", "p", "--vault-root", "/x"},
       2,
       false,
       "",
       "usage: mirn [-h] [-V] [--vault-root VAULT_ROOT]\n"
       "            {project,vault,intake,support,truth,pipeline,misc} ...\n"
       "mirn: error: unrecognized arguments: --vault-root /x\n",
       ""},
      {{"--vault-root", "/x", "intake", "list", "--project", "p"},
       0,
       true,
       "",
       "",
       R"({"vault_root":"/x","command":"list","project":"p","json":false})"},
      {{"--vault-root", "", "intake", "list", "--project", "p"},
       0,
       true,
       "",
       "",
       R"({"vault_root":"","command":"list","project":"p","json":false})"},
      {{"--bogus", "intake", "list", "--project", "p", "--x"},
       2,
       false,
       "",
       "usage: mirn [-h] [-V] [--vault-root VAULT_ROOT]\n"
       "            {project,vault,intake,support,truth,pipeline,misc} ...\n"
       "mirn: error: unrecognized arguments: --bogus --x\n",
       ""},
      {{"intake", "add"},
       2,
       false,
       "",
       "usage: mirn intake add [-h] --project PROJECT\n"
       "                       [--tier {public_tree,family_private,identity_secret}]\n"
       "                       [--notes NOTES]\n"
       "                       paths [paths ...]\n"
       "mirn intake add: error: the following arguments are required: paths, --project\n",
       ""},
      {{"intake", "add", "a", "b", "--project", "p"},
       0,
       true,
       "",
       "",
       R"({"vault_root":null,"command":"add","paths":["a","b"],"project":"p","tier":"family_private","notes":""})"},
      {{"intake", "add", "--project", "p", "a", "b"},
       0,
       true,
       "",
       "",
       R"({"vault_root":null,"command":"add","paths":["a","b"],"project":"p","tier":"family_private","notes":""})"},
      {{"intake", "add", "a", "b", "--project", "p", "c", "d"},
       2,
       false,
       "",
       "usage: mirn [-h] [-V] [--vault-root VAULT_ROOT]\n"
       "            {project,vault,intake,support,truth,pipeline,misc} ...\n"
       "mirn: error: unrecognized arguments: c d\n",
       ""},
      {{"intake", "add", "a", "--tier", "x", "--project", "p"},
       2,
       false,
       "",
       "usage: mirn intake add [-h] --project PROJECT\n"
       "                       [--tier {public_tree,family_private,identity_secret}]\n"
       "                       [--notes NOTES]\n"
       "                       paths [paths ...]\n"
       "mirn intake add: error: argument --tier: invalid choice: 'x' (choose from 'public_tree', 'family_private', "
       "'identity_secret')\n",
       ""},
      {{"intake", "add", "a", "--tier=public_tree", "--project=p"},
       0,
       true,
       "",
       "",
       R"({"vault_root":null,"command":"add","paths":["a"],"project":"p","tier":"public_tree","notes":""})"},
      {{"intake", "add", "a", "--ti", "identity_secret", "--pro", "p", "--no", "n"},
       0,
       true,
       "",
       "",
       R"({"vault_root":null,"command":"add","paths":["a"],"project":"p","tier":"identity_secret","notes":"n"})"},
      {{"intake", "add", "--project", "p", "--", "-x", "--y"},
       0,
       true,
       "",
       "",
       R"({"vault_root":null,"command":"add","paths":["-x","--y"],"project":"p","tier":"family_private","notes":""})"},
      {{"intake", "add", "a b", "-a b", "--project", "p"},
       0,
       true,
       "",
       "",
       R"({"vault_root":null,"command":"add","paths":["a b","-a b"],"project":"p","tier":"family_private","notes":""})"},
      {{"intake", "add", "-h", "--tier", "bad"},
       0,
       false,
       "usage: mirn intake add [-h] --project PROJECT\n"
       "                       [--tier {public_tree,family_private,identity_secret}]\n"
       "                       [--notes NOTES]\n"
       "                       paths [paths ...]\n"
       "\n"
       "positional arguments:\n"
       "  paths                 file paths to ingest\n"
       "\n"
       "options:\n"
       "  -h, --help            show this help message and exit\n"
       "  --project PROJECT     project id\n"
       "  --tier {public_tree,family_private,identity_secret}\n"
       "                        declared tier (default: family_private)\n"
       "  --notes NOTES         notes applied to all items in this invocation\n",
       "",
       ""},
      {{"intake", "add", "--tier", "bad", "-h"},
       2,
       false,
       "",
       "usage: mirn intake add [-h] --project PROJECT\n"
       "                       [--tier {public_tree,family_private,identity_secret}]\n"
       "                       [--notes NOTES]\n"
       "                       paths [paths ...]\n"
       "mirn intake add: error: argument --tier: invalid choice: 'bad' (choose from 'public_tree', 'family_private', "
       "'identity_secret')\n",
       ""},
      {{"intake", "list", "--project", "--json"},
       2,
       false,
       "",
       "usage: mirn intake list [-h] --project PROJECT [--json]\n"
       "mirn intake list: error: argument --project: expected one argument\n",
       ""},
      {{"intake", "list", "--project"},
       2,
       false,
       "",
       "usage: mirn intake list [-h] --project PROJECT [--json]\n"
       "mirn intake list: error: argument --project: expected one argument\n",
       ""},
      {{"intake", "list", "--project", "p", "--json=x"},
       2,
       false,
       "",
       "usage: mirn intake list [-h] --project PROJECT [--json]\n"
       "mirn intake list: error: argument --json: ignored explicit argument 'x'\n",
       ""},
      {{"intake", "list", "--project", "p", "--js"},
       0,
       true,
       "",
       "",
       R"({"vault_root":null,"command":"list","project":"p","json":true})"},
      {{"truth", "propose-person", "--name", "n", "--birth", "x"},
       2,
       false,
       "",
       "usage: mirn truth propose-person [-h] --name NAME [--place PLACE]\n"
       "                                 [--birth-year BIRTH_YEAR]\n"
       "                                 [--birth-date BIRTH_DATE] [--force]\n"
       "mirn truth propose-person: error: ambiguous option: --birth could match --birth-year, --birth-date\n",
       ""},
      {{"truth", "propose-person", "--name", "n", "--birth-year", "19a0"},
       2,
       false,
       "",
       "usage: mirn truth propose-person [-h] --name NAME [--place PLACE]\n"
       "                                 [--birth-year BIRTH_YEAR]\n"
       "                                 [--birth-date BIRTH_DATE] [--force]\n"
       "mirn truth propose-person: error: argument --birth-year: invalid int value: '19a0'\n",
       ""},
      {{"truth", "propose-person", "--name", "n", "--birth-year", " 1_990 "},
       0,
       true,
       "",
       "",
       R"({"vault_root":null,"command":"propose-person","name":"n","place":null,"birth_year":1990,"birth_date":null,"force":false,"json":false})"},
      {{"truth", "propose-person", "--name", "n", "--birth-year=٣١"},
       0,
       true,
       "",
       "",
       R"({"vault_root":null,"command":"propose-person","name":"n","place":null,"birth_year":31,"birth_date":null,"force":false,"json":false})"},
      {{"truth", "propose-person", "--name", "n", "--birth-year", "-5"},
       0,
       true,
       "",
       "",
       R"({"vault_root":null,"command":"propose-person","name":"n","place":null,"birth_year":-5,"birth_date":null,"force":false,"json":false})"},
      {{"truth", "propose-person", "--name", "n", "--json"},
       0,
       true,
       "",
       "",
       R"({"vault_root":null,"command":"propose-person","name":"n","place":null,"birth_year":null,"birth_date":null,"force":false,"json":true})"},
      {{"truth", "propose-person", "-h"},
       0,
       false,
       "usage: mirn truth propose-person [-h] --name NAME [--place PLACE]\n"
       "                                 [--birth-year BIRTH_YEAR]\n"
       "                                 [--birth-date BIRTH_DATE] [--force]\n"
       "\n"
       "options:\n"
       "  -h, --help            show this help message and exit\n"
       "  --name NAME           full name (e.g. Maria Rossi)\n"
       "  --place PLACE         birth place / comune\n"
       "  --birth-year BIRTH_YEAR\n"
       "                        birth year\n"
       "  --birth-date BIRTH_DATE\n"
       "                        ISO birth date if known\n"
       "  --force               create anyway\n",
       "",
       ""},
      {{"truth", "propose-person"},
       2,
       false,
       "",
       "usage: mirn truth propose-person [-h] --name NAME [--place PLACE]\n"
       "                                 [--birth-year BIRTH_YEAR]\n"
       "                                 [--birth-date BIRTH_DATE] [--force]\n"
       "mirn truth propose-person: error: the following arguments are required: --name\n",
       ""},
      {{"support", "pack"},
       0,
       true,
       "",
       "",
       R"({"vault_root":null,"command":"pack","via":null,"engine_ok":null,"note":null,"out":null})"},
      {{"support", "pack", "--engine-ok"},
       0,
       true,
       "",
       "",
       R"({"vault_root":null,"command":"pack","via":null,"engine_ok":true,"note":null,"out":null})"},
      {{"support", "pack", "--no-engine-ok", "--via", "sidecar"},
       0,
       true,
       "",
       "",
       R"({"vault_root":null,"command":"pack","via":"sidecar","engine_ok":false,"note":null,"out":null})"},
      {{"support", "pack", "--engine-ok=yes"},
       2,
       false,
       "",
       "usage: mirn support pack [-h] [--via VIA] [--engine-ok | --no-engine-ok]\n"
       "                         [--note NOTE] [--out OUT]\n"
       "mirn support pack: error: argument --engine-ok/--no-engine-ok: ignored explicit argument 'yes'\n",
       ""},
      {{"support", "pack", "--engine"},
       0,
       true,
       "",
       "",
       R"({"vault_root":null,"command":"pack","via":null,"engine_ok":true,"note":null,"out":null})"},
      {{"support", "pack", "--no"},
       2,
       false,
       "",
       "usage: mirn support pack [-h] [--via VIA] [--engine-ok | --no-engine-ok]\n"
       "                         [--note NOTE] [--out OUT]\n"
       "mirn support pack: error: ambiguous option: --no could match --no-engine-ok, --note\n",
       ""},
      {{"support", "pack", "--n", "x"},
       2,
       false,
       "",
       "usage: mirn support pack [-h] [--via VIA] [--engine-ok | --no-engine-ok]\n"
       "                         [--note NOTE] [--out OUT]\n"
       "mirn support pack: error: ambiguous option: --n could match --no-engine-ok, --note\n",
       ""},
      {{"support", "pack", "-h"},
       0,
       false,
       "usage: mirn support pack [-h] [--via VIA] [--engine-ok | --no-engine-ok]\n"
       "                         [--note NOTE] [--out OUT]\n"
       "\n"
       "options:\n"
       "  -h, --help            show this help message and exit\n"
       "  --via VIA             how the desktop found the engine\n"
       "  --engine-ok, --no-engine-ok\n"
       "                        desktop engine status (optional)\n"
       "  --note NOTE           optional short problem description (redacted)\n"
       "  --out OUT             optional write path (never under MirnVault)\n",
       "",
       ""},
      {{"vault", "secret", "registry", "list", "--json"},
       0,
       true,
       "",
       "",
       R"({"vault_root":null,"command":"list","json":true})"},
      {{"vault", "secret", "registry"},
       2,
       false,
       "",
       "usage: mirn vault secret registry [-h] {list} ...\n"
       "mirn vault secret registry: error: the following arguments are required: command\n",
       ""},
      {{"vault", "secret", "registry", "-h"},
       0,
       false,
       "usage: mirn vault secret registry [-h] {list} ...\n"
       "\n"
       "positional arguments:\n"
       "  {list}\n"
       "    list      list secrets\n"
       "\n"
       "options:\n"
       "  -h, --help  show this help message and exit\n",
       "",
       ""},
      {{"vault", "secret", "-h"},
       0,
       false,
       "usage: mirn vault secret [-h] {registry,add} ...\n"
       "\n"
       "positional arguments:\n"
       "  {registry,add}\n"
       "    registry      registry of secrets\n"
       "    add           add a secret\n"
       "\n"
       "options:\n"
       "  -h, --help      show this help message and exit\n",
       "",
       ""},
      {{"vault", "secret", "add", "k", "--project", "p"},
       0,
       true,
       "",
       "",
       R"({"vault_root":null,"command":"add","project":"p","name":"k"})"},
      {{"vault", "secret", "add", "--project", "p"},
       2,
       false,
       "",
       "usage: mirn vault secret add [-h] --project PROJECT name\n"
       "mirn vault secret add: error: the following arguments are required: name\n",
       ""},
      {{"pipeline", "run"},
       0,
       true,
       "",
       "",
       R"({"vault_root":null,"command":"run","project":null,"image":[],"sha":[],"stages":null,"limit":null,"mode":null,"tags":null,"q":false,"keep":true,"first":null,"rest":[]})"},
      {{"pipeline", "run", "--image", "a", "--image=b", "--sha", "s"},
       0,
       true,
       "",
       "",
       R"({"vault_root":null,"command":"run","project":null,"image":["a","b"],"sha":["s"],"stages":null,"limit":null,"mode":null,"tags":null,"q":false,"keep":true,"first":null,"rest":[]})"},
      {{"pipeline", "run", "-qk", "f", "r1", "r2"},
       0,
       true,
       "",
       "",
       R"({"vault_root":null,"command":"run","project":null,"image":[],"sha":[],"stages":null,"limit":null,"mode":null,"tags":null,"q":true,"keep":false,"first":"f","rest":["r1","r2"]})"},
      {{"pipeline", "run", "-kx"},
       2,
       false,
       "",
       "usage: mirn pipeline run [-h] [-p PROJECT] [--image IMAGE] [--sha SHA]\n"
       "                         [--stages [STAGES ...]] [--limit {1,2,3}]\n"
       "                         [--mode [MODE]] [--tags TAGS [TAGS ...]] [-q] [-k]\n"
       "                         [first] [rest ...]\n"
       "mirn pipeline run: error: argument -k/--keep: ignored explicit argument 'x'\n",
       ""},
      {{"pipeline", "run", "-pval"},
       0,
       true,
       "",
       "",
       R"({"vault_root":null,"command":"run","project":"val","image":[],"sha":[],"stages":null,"limit":null,"mode":null,"tags":null,"q":false,"keep":true,"first":null,"rest":[]})"},
      {{"pipeline", "run", "-p=val"},
       0,
       true,
       "",
       "",
       R"({"vault_root":null,"command":"run","project":"val","image":[],"sha":[],"stages":null,"limit":null,"mode":null,"tags":null,"q":false,"keep":true,"first":null,"rest":[]})"},
      {{"pipeline", "run", "--limit", "2"},
       0,
       true,
       "",
       "",
       R"({"vault_root":null,"command":"run","project":null,"image":[],"sha":[],"stages":null,"limit":2,"mode":null,"tags":null,"q":false,"keep":true,"first":null,"rest":[]})"},
      {{"pipeline", "run", "--limit", "9"},
       2,
       false,
       "",
       "usage: mirn pipeline run [-h] [-p PROJECT] [--image IMAGE] [--sha SHA]\n"
       "                         [--stages [STAGES ...]] [--limit {1,2,3}]\n"
       "                         [--mode [MODE]] [--tags TAGS [TAGS ...]] [-q] [-k]\n"
       "                         [first] [rest ...]\n"
       "mirn pipeline run: error: argument --limit: invalid choice: 9 (choose from 1, 2, 3)\n",
       ""},
      {{"pipeline", "run", "--stages", "--tags", "t1", "t2", "x"},
       0,
       true,
       "",
       "",
       R"({"vault_root":null,"command":"run","project":null,"image":[],"sha":[],"stages":[],"limit":null,"mode":null,"tags":["t1","t2","x"],"q":false,"keep":true,"first":null,"rest":[]})"},
      {{"pipeline", "run", "--tags"},
       2,
       false,
       "",
       "usage: mirn pipeline run [-h] [-p PROJECT] [--image IMAGE] [--sha SHA]\n"
       "                         [--stages [STAGES ...]] [--limit {1,2,3}]\n"
       "                         [--mode [MODE]] [--tags TAGS [TAGS ...]] [-q] [-k]\n"
       "                         [first] [rest ...]\n"
       "mirn pipeline run: error: argument --tags: expected at least one argument\n",
       ""},
      {{"pipeline", "run", "--mode", "--", "a", "b"},
       0,
       true,
       "",
       "",
       R"({"vault_root":null,"command":"run","project":null,"image":[],"sha":[],"stages":null,"limit":null,"mode":null,"tags":null,"q":false,"keep":true,"first":"a","rest":["b"]})"},
      {{"pipeline", "run", "-h"},
       0,
       false,
       "usage: mirn pipeline run [-h] [-p PROJECT] [--image IMAGE] [--sha SHA]\n"
       "                         [--stages [STAGES ...]] [--limit {1,2,3}]\n"
       "                         [--mode [MODE]] [--tags TAGS [TAGS ...]] [-q] [-k]\n"
       "                         [first] [rest ...]\n"
       "\n"
       "positional arguments:\n"
       "  first                 first\n"
       "  rest                  rest\n"
       "\n"
       "options:\n"
       "  -h, --help            show this help message and exit\n"
       "  -p PROJECT            project\n"
       "  --image IMAGE         image path\n"
       "  --sha SHA             sha\n"
       "  --stages [STAGES ...]\n"
       "                        stages\n"
       "  --limit {1,2,3}       limit\n"
       "  --mode [MODE]         mode\n"
       "  --tags TAGS [TAGS ...]\n"
       "                        tags\n"
       "  -q                    quiet\n"
       "  -k, --keep            keep\n",
       "",
       ""},
      {{"misc", "5"}, 0, true, "", "", R"({"vault_root":null,"command":"misc","count":5,"sub":null})"},
      {{"misc", "-5", "one", "red"},
       0,
       true,
       "",
       "",
       R"({"vault_root":null,"command":"misc","count":-5,"sub":"one","color":"red"})"},
      {{"misc", "5", "one", "blue"},
       2,
       false,
       "",
       "usage: mirn misc count one [-h] {red,green}\n"
       "mirn misc count one: error: argument color: invalid choice: 'blue' (choose from 'red', 'green')\n",
       ""},
      {{"misc", "5", "two"}, 0, true, "", "", R"({"vault_root":null,"command":"misc","count":5,"sub":"two","x":7})"},
      {{"misc", "5", "two", "8"},
       0,
       true,
       "",
       "",
       R"({"vault_root":null,"command":"misc","count":5,"sub":"two","x":8})"},
      {{"misc", "x"},
       2,
       false,
       "",
       "usage: mirn misc [-h] count {one,two} ...\n"
       "mirn misc: error: argument count: invalid int value: 'x'\n",
       ""},
      {{"-h"},
       0,
       false,
       "usage: mirn [-h] [-V] [--vault-root VAULT_ROOT]\n"
       "            {project,vault,intake,support,truth,pipeline,misc} ...\n"
       "\n"
       "mirn genealogy kit CLI (composition root + modules)\n"
       "\n"
       "positional arguments:\n"
       "  {project,vault,intake,support,truth,pipeline,misc}\n"
       "    project             project operations\n"
       "    vault               vault operations\n"
       "    intake              intake operations\n"
       "    support             support\n"
       "    truth               truth layer\n"
       "    pipeline            pipeline\n"
       "    misc                misc\n"
       "\n"
       "options:\n"
       "  -h, --help            show this help message and exit\n"
       "  -V, --version         show version\n"
       "  --vault-root VAULT_ROOT\n"
       "                        override vault root (else MIRN_VAULT_ROOT or\n"
       "                        ~/MirnVault)\n",
       "",
       ""},
      {{"--ver"}, 0, false, "mirn 9.8.7 (build 6)\n", "", ""},
      {{"--v"},
       2,
       false,
       "",
       "usage: mirn [-h] [-V] [--vault-root VAULT_ROOT]\n"
       "            {project,vault,intake,support,truth,pipeline,misc} ...\n"
       "mirn: error: ambiguous option: --v could match --version, --vault-root\n",
       ""},
      {{"intake", "--v"},
       2,
       false,
       "",
       "usage: mirn [-h] [-V] [--vault-root VAULT_ROOT]\n"
       "            {project,vault,intake,support,truth,pipeline,misc} ...\n"
       "mirn: error: ambiguous option: --v could match --version, --vault-root\n",
       ""},
  };
  // The reference stays valid for the program's lifetime because the table is static.
  return table;
}

// Runs every table row against one tree. Output streams, exit code and ok are all compared, and
// values only when the row expects success.
TEST(Args, BehavesLikeArgparse) {
  // The description given here is printed only in the root's -h output.
  Parser root("mirn", "mirn genealogy kit CLI (composition root + modules)");
  build(root);
  for (const Case& c : cases()) {
    // Labels any failing expectation below with the command line of the current row.
    SCOPED_TRACE(show(c.argv));
    // parse reports help, version and errors through the result instead of printing or exiting,
    // which lets out and err be compared as strings.
    const ParseResult r = parse(root, c.argv);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    if (c.ok) {
      // Dumping both sides also compares key order, which follows declaration order level by
      // level.
      EXPECT_EQ(r.invocation.values().dump(), Json::parse(c.values).dump());
    }
  }
}

// Parsing the same line twice must give equal values and command words, so a parse must not leave
// state in the parser tree.
TEST(Args, ParserCanBeReused) {
  // A parser made with only a name is enough here; no help text is checked.
  Parser root("mirn");
  build(root);
  const ParseResult first = parse(root, {"intake", "add", "a", "--project", "p"});
  const ParseResult again = parse(root, {"intake", "add", "a", "--project", "p"});
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.invocation.values(), again.invocation.values());
  EXPECT_EQ(first.invocation.command_words, again.invocation.command_words);
}

// command_words records every chosen word from the root to the leaf. The invocation also carries
// the leaf's handler, which the test calls with the invocation itself.
TEST(Args, CommandWordsAndHandlerOfTheLeaf) {
  Parser root("mirn");
  root.option("--vault-root");
  // Only this level renames its key. The levels below keep the default "command", so the deepest
  // word wins that key while "vault_cmd" keeps "secret".
  Parser& vault = root.command("vault", "vault operations").commands_dest("vault_cmd");
  Parser& secret = vault.command("secret", "secrets");
  Parser& registry = secret.command("registry", "registry");
  // The handler returns 7 when json is set and 3 otherwise, so the expected 7 proves the flag
  // reached the invocation it receives.
  registry.command("list", "list")
      .handler([](const Invocation& inv) { return inv.flag("json") ? 7 : 3; })
      .flag("--json");
  secret.command("reveal", "reveal");  // a leaf without handler

  ParseResult r = parse(root, {"vault", "secret", "registry", "list", "--json"});
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_EQ(r.invocation.command_words, (std::vector<std::string>{"vault", "secret", "registry", "list"}));
  // The handler is tested for emptiness before being called, since a leaf may have none.
  ASSERT_TRUE(r.invocation.handler);
  EXPECT_EQ(r.invocation.handler(r.invocation), 7);
  // Every level's values merge; the deeper "command" overrides the root's.
  EXPECT_EQ(r.invocation.values().dump(), R"({"vault_root":null,"command":"list","vault_cmd":"secret","json":true})");
  EXPECT_EQ(r.invocation.str("vault_cmd"), "secret");
  EXPECT_EQ(r.invocation.str("command"), "list");

  // A leaf and every group above it without a handler leaves the invocation's handler empty, while
  // the parse still succeeds.
  r = parse(root, {"vault", "secret", "reveal"});
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_FALSE(r.invocation.handler);

  // Stopping at a group with required children is a usage error with exit 2. The error names the
  // default key "command" and lists both children.
  r = parse(root, {"vault", "secret"});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err,
            "usage: mirn vault secret [-h] {registry,reveal} ...\n"
            "mirn vault secret: error: the following arguments are required: command\n");

  // An unknown word is reported under the group's renamed key, "vault_cmd", with the known choices
  // quoted.
  r = parse(root, {"vault", "bogus"});
  EXPECT_EQ(r.err,
            "usage: mirn vault [-h] {secret} ...\n"
            "mirn vault: error: argument vault_cmd: invalid choice: 'bogus' (choose from 'secret')\n");
}

// The handler of the deepest parser that has one is used. A group's handler applies when the word
// is omitted or the chosen child has none.
TEST(Args, HandlerOfAGroupStaysUnlessTheLeafHasOne) {
  Parser root("mirn");
  // Optional children let {"g"} succeed, and the group's handler, returning 1, is used.
  Parser& group = root.command("g").handler([](const Invocation&) { return 1; }).commands_optional();
  group.command("leaf").handler([](const Invocation&) { return 2; });
  group.command("bare");
  ParseResult r = parse(root, {"g"});
  ASSERT_TRUE(r.ok && r.invocation.handler);
  EXPECT_EQ(r.invocation.handler(r.invocation), 1);
  r = parse(root, {"g", "leaf"});
  // The leaf's own handler, returning 2, replaces the group's.
  EXPECT_EQ(r.invocation.handler(r.invocation), 2);
  r = parse(root, {"g", "bare"});
  // "bare" has no handler, so the group's 1 carries through.
  EXPECT_EQ(r.invocation.handler(r.invocation), 1);
}

// The nargs patterns are matched like argparse's regular expressions,
// backtracking included (expected values from argparse).
TEST(Args, PositionalPatterns) {
  // The pattern is a?, b+, c, plus one option that can split the positionals.
  Parser p("shapes");
  p.positional("a").nargs(Nargs::kOptional);
  p.positional("b").nargs(Nargs::kOneOrMore);
  p.positional("c");
  p.option("-o");
  // An empty values string marks the one row expected to fail.
  struct Row {
    std::vector<std::string> argv;
    std::string values;  // "" for a usage error
  };
  // With two words, a stays null because b and c each need one; with four, b takes the extra
  // middle word. The "-o" row matches the runs before and after the option separately and leaves z
  // unrecognized.
  const std::vector<Row> rows = {
      {{"x", "y", "z"}, R"({"a":"x","b":["y"],"c":"z","o":null})"},
      {{"x", "y"}, R"({"a":null,"b":["x"],"c":"y","o":null})"},
      {{"x", "y", "z", "w"}, R"({"a":"x","b":["y","z"],"c":"w","o":null})"},
      {{"--", "x", "y"}, R"({"a":null,"b":["x"],"c":"y","o":null})"},
      {{"x", "y", "--", "-z"}, R"({"a":"x","b":["y"],"c":"-z","o":null})"},
      {{"x", "--", "--"}, R"({"a":null,"b":["x"],"c":[],"o":null})"},
      {{"x", "-o", "1", "y", "z"}, ""},
  };
  // Each row reports its own command line if it fails.
  for (const Row& row : rows) {
    SCOPED_TRACE(show(row.argv));
    const ParseResult r = parse(p, row.argv);
    // Every failing row must print the usage line and "unrecognized arguments: z".
    if (row.values.empty()) {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.err,
                "usage: shapes [-h] [-o O] [a] b [b ...] c\n"
                "shapes: error: unrecognized arguments: z\n");
    } else {
      ASSERT_TRUE(r.ok) << r.err;
      EXPECT_EQ(r.invocation.values().dump(), Json::parse(row.values).dump());
    }
  }
  // With one positional, the first "--" is removed as a separator. A second "--" is kept as a
  // value, and "--" after "x" is dropped, as the three expectations show.
  Parser one("one");
  one.positional("v");
  EXPECT_EQ(parse(one, {"--", "--"}).invocation.str("v"), "--");
  EXPECT_EQ(parse(one, {"x", "--"}).invocation.str("v"), "x");
  EXPECT_EQ(parse(one, {"--", "x"}).invocation.str("v"), "x");
}

// "-5" is a value while no option looks like a negative number. Once "-1" is declared, "-5" is
// treated as an option-like token and n is reported as missing.
TEST(Args, NegativeNumberLikeArgumentsAreValuesUnlessAnOptionLooksLikeOne) {
  Parser p("p");
  p.positional("n").integer();
  ParseResult r = parse(p, {"-5"});
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_EQ(r.invocation.integer("n"), -5);

  // Declaring the flag "-1" is what changes how "-5" is read.
  Parser q("q");
  q.positional("n").integer();
  q.flag("-1");
  r = parse(q, {"-5"});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.err,
            "usage: q [-h] [-1] n\n"
            "q: error: the following arguments are required: n\n");
}

// Hidden switches leave usage and help unchanged but still parse to true.
TEST(Args, HiddenOptionsAreAcceptedButNotShown) {
  // A program name with spaces is used verbatim in the usage line.
  Parser p("mirn truth review");
  p.flag("--all", "list all proposals (not only pending)");
  p.flag("--json").hidden();
  EXPECT_EQ(p.format_help(),
            "usage: mirn truth review [-h] [--all]\n"
            "\n"
            "options:\n"
            "  -h, --help  show this help message and exit\n"
            "  --all       list all proposals (not only pending)\n");
  const ParseResult r = parse(p, {"--json"});
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.invocation.flag("json"));
}

// Usage lines wrap with continuation lines indented under the first item. Help text starts in a
// fixed column, and an option too long for that column gets a line of its own, with its help on
// the next.
TEST(Args, HelpWrapsLongTextsAndUsage) {
  Parser p("mirn kg retrieve",
           "Retrieve facts from the knowledge graph of one project, with the sources "
           "that support each of them, as JSON on standard output.");
  p.option("--project", "project id").required();
  p.option("--subject", "subject person (an identifier of the tree or a name that the graph knows of)");
  p.option("--relation-kind", "kind").choices({"parent", "child", "spouse", "sibling"});
  // A whole-number default is given directly here; help does not mention it.
  p.option("--limit", "maximum facts").integer().default_value(20);
  p.paired_flag("--with-sources", "attach sources");
  // A zero-or-more positional appears in usage as "[query ...]" at the end, after every option.
  p.positional("query", "free text").nargs(Nargs::kZeroOrMore);
  EXPECT_EQ(p.format_help(),
            "usage: mirn kg retrieve [-h] --project PROJECT [--subject SUBJECT]\n"
            "                        [--relation-kind {parent,child,spouse,sibling}]\n"
            "                        [--limit LIMIT] [--with-sources | --no-with-sources]\n"
            "                        [query ...]\n"
            "\n"
            "Retrieve facts from the knowledge graph of one project, with the sources that\n"
            "support each of them, as JSON on standard output.\n"
            "\n"
            "positional arguments:\n"
            "  query                 free text\n"
            "\n"
            "options:\n"
            "  -h, --help            show this help message and exit\n"
            "  --project PROJECT     project id\n"
            "  --subject SUBJECT     subject person (an identifier of the tree or a name\n"
            "                        that the graph knows of)\n"
            "  --relation-kind {parent,child,spouse,sibling}\n"
            "                        kind\n"
            "  --limit LIMIT         maximum facts\n"
            "  --with-sources, --no-with-sources\n"
            "                        attach sources\n");
  // format_usage gives exactly the usage block that starts format_help.
  EXPECT_EQ(p.format_usage(),
            "usage: mirn kg retrieve [-h] --project PROJECT [--subject SUBJECT]\n"
            "                        [--relation-kind {parent,child,spouse,sibling}]\n"
            "                        [--limit LIMIT] [--with-sources | --no-with-sources]\n"
            "                        [query ...]\n");
}

// Long words are broken after a hyphen to fit the line, while the non-ASCII dash and the words
// around it stay intact.
TEST(Args, HelpBreaksAfterHyphensAsTextwrapDoes) {
  Parser p("mirn audit",
           "Verify the hash-chained audit log of one project \u2014 every entry, its "
           "predecessor and the well-known sentinel-free head.");
  // A renamed key does not change the braces list of children shown in usage and help.
  p.commands_dest("audit_cmd");
  p.command("verify",
            "verify hash-chained audit log; a re-run after a repair of the non-ASCII entries "
            "gives the same answer");
  p.command("destroy-checklist", "print the checklist");
  // The help text ends with a compound word longer than the column, which forces a break inside
  // the word.
  p.paired_flag("--exhibit",
                "exhibit present (default true; --no-exhibit to deny) with a "
                "long-hyphenated-compound-word-that-is-longer-than-the-column");
  EXPECT_EQ(p.format_help(),
            "usage: mirn audit [-h] [--exhibit | --no-exhibit]\n"
            "                  {verify,destroy-checklist} ...\n"
            "\n"
            "Verify the hash-chained audit log of one project \u2014 every entry, its\n"
            "predecessor and the well-known sentinel-free head.\n"
            "\n"
            "positional arguments:\n"
            "  {verify,destroy-checklist}\n"
            "    verify              verify hash-chained audit log; a re-run after a repair\n"
            "                        of the non-ASCII entries gives the same answer\n"
            "    destroy-checklist   print the checklist\n"
            "\n"
            "options:\n"
            "  -h, --help            show this help message and exit\n"
            "  --exhibit, --no-exhibit\n"
            "                        exhibit present (default true; --no-exhibit to deny)\n"
            "                        with a long-hyphenated-compound-word-that-is-longer-\n"
            "                        than-the-column\n");
}

// Defaults with nothing given: flag false, store-false true, paired switch null, plain append [],
// an append with a list default keeps it, the integer default "12" reads 12, and a plain option
// reads null.
TEST(Args, DefaultsOfEveryKind) {
  Parser p("p");
  p.flag("--yes");
  p.option("--no-store").action(Action::kStoreFalse);
  p.paired_flag("--pair");
  p.option("--tag").action(Action::kAppend);
  // Appending keeps the default items: "--keep k" gives ["base","k"].
  p.option("--keep").action(Action::kAppend).default_value(Json::array({"base"}));
  p.option("--count").integer().default_value("12");
  p.option("--text");
  ParseResult r = parse(p, {});
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_EQ(r.invocation.values().dump(),
            R"({"yes":false,"no_store":true,"pair":null,"tag":[],"keep":["base"],"count":12,"text":null})");
  // The prefix "--no-s" matches only --no-store and not --no-pair, so it resolves instead of being
  // ambiguous.
  r = parse(p, {"--yes", "--no-s", "--no-pair", "--tag", "a", "--tag=b", "--keep", "k", "--count", "3"});
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_EQ(r.invocation.values().dump(),
            R"({"yes":true,"no_store":false,"pair":false,"tag":["a","b"],"keep":["base","k"],"count":3,"text":null})");
}

// The transform runs before choices are checked, and the error message shows the transformed
// value.
TEST(Args, ATransformComesBeforeTheChoiceCheck) {
  Parser p("p");
  p.option("--mode").choices({"mock", "live"}).default_value("mock").transform([](std::string_view v) {
    // find_first_not_of returns npos for an all-space value, and min clamps it to the size so
    // substr returns "" instead of throwing. For example, "   " gives min(npos, 3) = 3 and
    // substr(3) = "".
    return std::string(v.substr(std::min(v.find_first_not_of(' '), v.size())));
  });
  ParseResult r = parse(p, {"--mode", "  live"});
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_EQ(r.invocation.str("mode"), "live");
  // "  nope" becomes "nope", which is not one of the choices, so the parse fails with exit 2.
  r = parse(p, {"--mode=  nope"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("invalid choice: 'nope'"), std::string::npos) << r.err;
}

// The accessors read one values object. A null counts as absent, a number reads as text, a numeric
// string reads as an integer, a scalar becomes a one-item list, and an empty vault_root reads as
// absent.
TEST(Args, InvocationAccessors) {
  Invocation inv;
  // values() returns a mutable reference, so the test can fill it without parsing.
  inv.values() =
      Json::parse(R"({"s":"text","n":42,"big":"7","t":true,"f":false,"null":null,"list":["a","b"],"vault_root":""})");
  EXPECT_TRUE(inv.has("s"));
  EXPECT_FALSE(inv.has("null"));
  EXPECT_EQ(inv.str("s"), "text");
  EXPECT_EQ(inv.str("n"), "42");
  EXPECT_EQ(inv.opt_str("null"), std::nullopt);
  EXPECT_EQ(inv.opt_str("s"), "text");
  EXPECT_EQ(inv.integer("n"), 42);
  EXPECT_EQ(inv.opt_int("big"), 7);
  EXPECT_EQ(inv.opt_int("null"), std::nullopt);
  EXPECT_TRUE(inv.flag("t"));
  EXPECT_FALSE(inv.flag("f"));
  EXPECT_EQ(inv.opt_bool("f"), false);
  EXPECT_EQ(inv.opt_bool("null"), std::nullopt);
  EXPECT_EQ(inv.strings("list"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(inv.strings("s"), (std::vector<std::string>{"text"}));
  EXPECT_EQ(inv.vault_root(), std::nullopt);  // empty counts as absent
  // A non-empty vault_root is returned as given.
  inv.values()["vault_root"] = "/v";
  EXPECT_EQ(inv.vault_root(), "/v");
}

// A misspelt name must not read as an absent option.
TEST(Args, ReadingAnUndeclaredNameFailsLoudly) {
  // A successful parse on the full tree provides the invocation whose names are read below.
  Parser root("mirn");
  build(root);
  const ParseResult r = parse(root, {"intake", "list", "--project", "p"});
  ASSERT_TRUE(r.ok) << r.err;
  const Invocation& inv = r.invocation;
  EXPECT_EQ(inv.str("project"), "p");
  // A name declared anywhere on the chosen path reads normally; the root's vault_root is null
  // here, so has() is false.
  EXPECT_FALSE(inv.has("vault_root"));  // declared by the root, absent
  // Any name not declared on the chosen path throws, whether it is misspelt or belongs to another
  // command.
  EXPECT_THROW(inv.str("projct"), UndeclaredOption);
  EXPECT_THROW(inv.has("tier"), UndeclaredOption);  // another command's option
  EXPECT_THROW(inv.flag("absent"), UndeclaredOption);
  EXPECT_THROW(inv.opt_int("absent"), UndeclaredOption);
  EXPECT_THROW(inv.strings("absent"), UndeclaredOption);
}

// Nothing here measures time; a matcher that backtracks badly over 70000 words shows up as a slow
// run.
TEST(Args, LongArgumentListsParseQuickly) {
  Parser root("mirn");
  build(root);
  std::vector<std::string> argv = {"intake", "add"};
  // 50000 paths fill the one-or-more positional before --project.
  for (int i = 0; i < 50000; ++i) argv.push_back("file" + std::to_string(i));
  argv.insert(argv.end(), {"--project", "p"});
  // Even i gives "y" and odd i gives "--x", so the tail begins "y --x y --x" and none of it
  // matches anything.
  for (int i = 0; i < 20000; ++i) argv.push_back(i % 2 ? "--x" : "y");
  const ParseResult r = parse(root, argv);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.exit_code, 2);
  // Only the start of the leftover list is checked; the rest of the message is ignored.
  EXPECT_NE(r.err.find("mirn: error: unrecognized arguments: y --x y --x"), std::string::npos);
}

}  // namespace
}  // namespace mirn::args
