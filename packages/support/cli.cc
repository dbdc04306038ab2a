#include "support/cli.h"

namespace mirn::support {

// Placeholder until the family's commands are built.
void register_support_parser(args::Parser&) {}

}  // namespace mirn::support
