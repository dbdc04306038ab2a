// The `portal antenati` group, registered under the portal command root.
#pragma once

#include <memory>

#include "common/command.h"

namespace mirn::portal {

const command::Command& antenati_portal_command();

// A `portal` root of its own that holds only `antenati`, with --vault-root:
// the state-archive adapter without the rest of the engine.
std::unique_ptr<args::Parser> register_portal_antenati_parser(const command::Runtime& runtime);

}  // namespace mirn::portal
