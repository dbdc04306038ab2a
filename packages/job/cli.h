// The `job` command family: the operator's client loop and its export.
#pragma once

#include "common/command.h"

namespace mirn::job {

const command::Command& job_family();

}  // namespace mirn::job
