// The `strip` command family.
#pragma once

#include "common/command.h"

namespace mirn::strip {

const command::Command& strip_family();

}  // namespace mirn::strip
