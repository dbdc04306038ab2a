#include "intake/cli.h"

namespace mirn::intake {

// Placeholder until the family's commands are built.
void register_intake_parser(args::Parser&) {}

}  // namespace mirn::intake
