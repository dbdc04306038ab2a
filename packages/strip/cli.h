// The `strip` command family.
#pragma once

#include "common/args.h"

namespace mirn::strip {

void register_strip_parser(args::Parser& root);

}  // namespace mirn::strip
