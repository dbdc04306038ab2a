// The `concierge` command family: pack, import, destroy-checklist, destroy.
#pragma once

#include "common/args.h"

namespace mirn::concierge {

void register_concierge_parser(args::Parser& root);

}  // namespace mirn::concierge
