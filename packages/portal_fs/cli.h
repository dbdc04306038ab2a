// The `portal fs` group, registered under the portal command root.
#pragma once

#include "common/command.h"

namespace mirn::portal {

const command::Command& fs_portal_command();

}  // namespace mirn::portal
