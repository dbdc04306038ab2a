// The human gate's commands of the `truth` family: packets, proposals,
// approval, rejection and the exhibit audit.
#pragma once

#include "common/args.h"

namespace mirn::truth {

// Registers accept ... packet, after `import`, in the family's order.
void register_gate_commands(args::Parser& family);

}  // namespace mirn::truth
