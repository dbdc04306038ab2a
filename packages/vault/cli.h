// The command families of the vault package: `vault` and `audit`.
#pragma once

#include "common/command.h"

namespace mirn::vault {

const command::Command& vault_family();
const command::Command& audit_family();

}  // namespace mirn::vault
