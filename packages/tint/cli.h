// The `tint` command family.
#pragma once

#include "common/command.h"

namespace mirn::tint {

const command::Command& tint_family();

}  // namespace mirn::tint
