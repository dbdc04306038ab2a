// The `support` command family.
#pragma once

#include "common/args.h"

namespace mirn::support {

void register_support_parser(args::Parser& root);

}  // namespace mirn::support
