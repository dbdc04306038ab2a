// The `playbook` command family: task planning and cassette runs.
#pragma once

#include "common/command.h"

namespace mirn::playbook {

const command::Command& playbook_family();

}  // namespace mirn::playbook
