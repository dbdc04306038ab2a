// Proposals: the pending human decision about one evidence packet. One per
// file, proposals/{proposal_id}.json; a file is never deleted, only closed
// as approved or rejected.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/project.h"

namespace mirn::truth {

inline constexpr std::array<std::string_view, 3> PROPOSAL_STATUSES = {"pending", "approved", "rejected"};
inline constexpr std::string_view PROPOSALS_DIR = "proposals";

std::filesystem::path proposal_path(const Project& project, const std::string& proposal_id);

// A new pending proposal from an inbox packet, already written.
Json propose_from_packet(const Project& project, const std::string& packet_id,
                         const std::optional<std::string>& proposal_id = std::nullopt);

// A pending proposal for a match candidate of the review band, through its
// own packet. The result also carries candidate_id and source_sha256, which
// the file does not.
Json propose_from_candidate(const Project& project, const std::string& source_sha256, const std::string& candidate_id,
                            const std::string& fact_tag = "NOTE");

// NotFoundError "proposal not found: {id}"; InvalidValueError "invalid
// proposal file: {path}" unless the file is an object naming that very id.
Json load_proposal(const Project& project, const std::string& proposal_id);

// Replaces the file named by the proposal's own proposal_id.
std::filesystem::path save_proposal(const Project& project, const Json& proposal);

// The proposals whose status equals the filter (every one when none), in
// code-point order of file names.
Json review_proposals(const Project& project, const std::optional<std::string>& status = std::string("pending"));

Json reject_proposal(const Project& project, const std::string& proposal_id, const std::string& rejected_by = "human");

// "proposal {id} is not pending (status={literal})" unless it is pending.
void require_pending(const Json& proposal, const std::string& proposal_id);

}  // namespace mirn::truth
