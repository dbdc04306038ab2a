// The `pipeline` command family.
#pragma once

#include "common/command.h"

namespace mirn::pipeline {

const command::Command& pipeline_family();

}  // namespace mirn::pipeline
