// The `truth` command family.
#pragma once

#include "common/args.h"

namespace mirn::truth {

// Adds `truth` to the root's family words, and the seed of the empty tree to
// `project new`.
void register_truth_parser(args::Parser& root);

}  // namespace mirn::truth
