// The `kg` command family: provisional graph reports and multi-hop retrieval.
#pragma once

#include "common/command.h"

namespace mirn::kg {

const command::Command& kg_family();

}  // namespace mirn::kg
