// The `support` command family.
#pragma once

#include "common/command.h"

namespace mirn::support {

const command::Command& support_family();

}  // namespace mirn::support
