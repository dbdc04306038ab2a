// Proposals: the pending human decision about one evidence packet. One per
// file, proposals/{proposal_id}.json; a file is never deleted, only closed
// as approved or rejected.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/project.h"

namespace mirn::truth {

inline constexpr std::array<std::string_view, 3> PROPOSAL_STATUSES = {"pending", "approved", "rejected"};
inline constexpr std::string_view PROPOSALS_DIR = "proposals";

// One proposal. Any object is one: the listing shows every object of the
// folder, and what the approval needs of it (a person, a fact) is checked
// there, in the order of its steps, so that the first fault a proposal has
// is the one reported. The record keeps the members in the file's order, so
// that to_json gives an untouched proposal back unchanged.
class Proposal {
 public:
  // A new pending proposal, its members in the order of the file.
  Proposal(const std::string& proposal_id, const Json& xref, const std::string& fact_tag, const Json& date,
           const Json& place, const std::string& evidence_packet_id);

  // InvalidValueError "invalid proposal: {literal}" unless an object.
  static Proposal from_json(const Json& value);
  const Json& to_json() const { return members_; }

  // A member, null when absent ("xref", "fact", "creates_indi").
  const Json& member(std::string_view key) const { return json::member(members_, key); }
  // Adds a member after the others, or replaces its value in place.
  void set(const std::string& key, Json value) { members_[key] = std::move(value); }

  bool is_pending() const { return member("status") == "pending"; }
  // "proposal {id} is not pending (status={literal})" unless it is pending.
  void require_pending(const std::string& proposal_id) const;
  void approve(const std::string& approved_by);
  void reject(const std::string& rejected_by);

 private:
  explicit Proposal(Json members) : members_(std::move(members)) {}
  Json members_;
};

std::filesystem::path proposal_path(const Project& project, const std::string& proposal_id);

// A new pending proposal from an inbox packet, already written.
Proposal propose_from_packet(const Project& project, const std::string& packet_id,
                             const std::optional<std::string>& proposal_id = std::nullopt);

// A pending proposal for a match candidate of the review band, through its
// own packet. The result also carries candidate_id and source_sha256, which
// the file does not.
Proposal propose_from_candidate(const Project& project, const std::string& source_sha256,
                                const std::string& candidate_id, const std::string& fact_tag = "NOTE");

// NotFoundError "proposal not found: {id}"; InvalidValueError "invalid
// proposal file: {path}" unless the file is an object naming that very id.
Proposal load_proposal(const Project& project, const std::string& proposal_id);

// Replaces the file named by the proposal's own proposal_id.
std::filesystem::path save_proposal(const Project& project, const Proposal& proposal);

// The proposals whose status equals the filter (every one when none), in
// code-point order of file names.
std::vector<Proposal> review_proposals(const Project& project,
                                       const std::optional<std::string>& status = std::string("pending"));
// The same proposals handed to fn one at a time, never all held: for a
// folder of a million proposals.
void for_each_proposal(const Project& project, const std::optional<std::string>& status,
                       const std::function<void(const Proposal&)>& fn);

Proposal reject_proposal(const Project& project, const std::string& proposal_id,
                         const std::string& rejected_by = "human");

}  // namespace mirn::truth
