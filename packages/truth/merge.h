// Approval: the one operation that writes a proposed fact into the approved
// tree, through the guarded writer, and only then closes the proposal.
#pragma once

#include <string>

#include "common/json.h"
#include "truth/proposals.h"
#include "truth/truth_store.h"

namespace mirn::truth {

inline constexpr std::string_view APPROVED_TYPE = "HUMAN_APPROVED";

// The proposal as saved, now approved. Any failure before the tree is
// written leaves the proposal as it was and the tree too, but for the empty
// tree seeded where the project had none.
Proposal approve_proposal(const Project& project, const std::string& proposal_id,
                          const std::string& approved_by = "human", const Standing& standing = {});

}  // namespace mirn::truth
