// The `citizenship` command family.
#pragma once

#include "common/command.h"

namespace mirn::citizenship {

const command::Command& citizenship_family();

}  // namespace mirn::citizenship
