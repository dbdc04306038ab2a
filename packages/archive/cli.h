// The `archive` command family.
#pragma once

#include "common/command.h"

namespace mirn::archive {

const command::Command& archive_family();

}  // namespace mirn::archive
