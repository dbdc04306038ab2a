// The commands of the `truth` family. Each command group lives in its own
// cli_<group>.cc with one registration function, called by
// register_truth_parser in the family's order.
#pragma once

#include <utility>

#include "common/args.h"
#include "common/handled.h"
#include "truth/truth_store.h"

namespace mirn::truth {

// `import`.
void register_import_command(args::Parser& family);

// `--project`, required, on every command of the family.
void add_project_option(args::Parser& command);
// `--channel` and `--prebind-token`, the standing of a write of the tree.
void add_standing_options(args::Parser& command);
// An empty channel counts as the operator; the token is the option's value,
// else MIRN_PREBIND_TOKEN trimmed, else none.
Standing standing_from(const args::Invocation& inv);

// Runs a command's body: a not-found, invalid-value, permission or
// file-system failure prints its message alone on standard error and gives 1.
template <typename Body>
int run_truth_command(Body&& body) {
  return run_handled({ErrorKind::kNotFound, ErrorKind::kInvalidValue, ErrorKind::kPermission, ErrorKind::kIo},
                     std::forward<Body>(body));
}

}  // namespace mirn::truth
