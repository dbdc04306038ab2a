// The `portal antenati` group, registered under the portal command root.
#pragma once

#include "common/command.h"

namespace mirn::portal {

const command::Command& antenati_portal_command();

}  // namespace mirn::portal
