// The `find` command family: find plan, opening a research link, user-name footprint.
#pragma once

#include "common/command.h"

namespace mirn::find {

const command::Command& find_family();

}  // namespace mirn::find
