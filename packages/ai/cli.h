// The `ai` command family.
#pragma once

#include "common/command.h"

namespace mirn::ai {

const command::Command& ai_family();
const command::Command& assist_family();

}  // namespace mirn::ai
