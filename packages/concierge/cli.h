// The `concierge` command family: pack, import, destroy-checklist, destroy.
#pragma once

#include "common/command.h"

namespace mirn::concierge {

const command::Command& concierge_family();

}  // namespace mirn::concierge
