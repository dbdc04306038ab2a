// The `intake` command family.
#pragma once

#include "common/command.h"

namespace mirn::intake {

const command::Command& intake_family();

}  // namespace mirn::intake
