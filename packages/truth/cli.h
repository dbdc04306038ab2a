// The `truth` command family.
#pragma once

#include "common/args.h"

namespace mirn::truth {

void register_truth_parser(args::Parser& root);

}  // namespace mirn::truth
