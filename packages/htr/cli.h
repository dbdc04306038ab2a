// The `htr` command family.
#pragma once

#include "common/command.h"

namespace mirn::htr {

const command::Command& htr_family();

}  // namespace mirn::htr
