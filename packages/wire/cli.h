// The `wire` command family: the synthetic golden-path demonstration.
#pragma once

#include "common/command.h"

namespace mirn::wire {

const command::Command& wire_family();

}  // namespace mirn::wire
