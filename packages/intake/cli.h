// The `intake` command family.
#pragma once

#include "common/args.h"

namespace mirn::intake {

void register_intake_parser(args::Parser& root);

}  // namespace mirn::intake
