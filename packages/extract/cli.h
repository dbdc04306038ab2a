// The `extract` command family.
#pragma once

#include "common/command.h"

namespace mirn::extract {

const command::Command& extract_family();

}  // namespace mirn::extract
