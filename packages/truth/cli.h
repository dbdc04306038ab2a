// The command families of the truth package: `project`, which seeds every
// new project's tree, and `truth`.
#pragma once

#include "common/command.h"

namespace mirn::truth {

const command::Command& project_family();
const command::Command& truth_family();

}  // namespace mirn::truth
