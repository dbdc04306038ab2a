// The `find` command family: find plan, opening a research link, user-name footprint.
#pragma once

#include "common/args.h"

namespace mirn::find {

void register_find_parser(args::Parser& root);

}  // namespace mirn::find
