// Claim and exhibit audit: does every claim of the inbox point at an
// exhibit, and which citizenship documents are still outstanding. Reads only.
#pragma once

#include <string>

#include "common/json.h"
#include "common/project.h"

namespace mirn::truth {

inline constexpr std::string_view CITIZENSHIP_PLAN_REL = "playbook/citizenship-plan.json";

// One row per packet of the inbox; fails as the listing does on a bad packet.
Json audit_exhibits(const Project& project);

// The ids of the plan's outstanding documents, in the plan's order.
Json doc_status_gaps(const Json& plan);

}  // namespace mirn::truth
