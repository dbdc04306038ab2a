// The `portal` command root: the FamilySearch, state-archive and
// Ancestry-class adapters.
#pragma once

#include "common/command.h"

namespace mirn::portal {

const command::Command& portal_family();

}  // namespace mirn::portal
