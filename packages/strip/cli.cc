#include "strip/cli.h"

namespace mirn::strip {

// Placeholder until the family's commands are built.
void register_strip_parser(args::Parser&) {}

}  // namespace mirn::strip
