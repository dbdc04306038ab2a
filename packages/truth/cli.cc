#include "truth/cli.h"

namespace mirn::truth {

// Placeholder until the family's commands are built.
void register_truth_parser(args::Parser&) {}

}  // namespace mirn::truth
