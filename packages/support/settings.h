// Addresses the support pack shows. They are settings, read from the
// environment at each use, so that no host name is built into the engine.
#pragma once

#include <string>

namespace mirn::support {

std::string support_email();  // MIRN_SUPPORT_EMAIL
std::string guide_base();     // MIRN_GUIDE_BASE, the guides address (GUIDE_BASE)
std::string support_page();   // MIRN_SUPPORT_PAGE

}  // namespace mirn::support
