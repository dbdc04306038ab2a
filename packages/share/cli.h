// The `share` command family: the family site.
#pragma once

#include "common/command.h"

namespace mirn::share {

const command::Command& share_family();

}  // namespace mirn::share
