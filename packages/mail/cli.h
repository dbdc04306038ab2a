// The `mail` command family.
#pragma once

#include "common/command.h"

namespace mirn::mail {

const command::Command& mail_family();

}  // namespace mirn::mail
