// The `citizenship` command family.
#pragma once

#include "common/args.h"

namespace mirn::citizenship {

void register_citizenship_parser(args::Parser& root);

}  // namespace mirn::citizenship
