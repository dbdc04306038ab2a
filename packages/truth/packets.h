// Evidence packets: the one shape in which anything found reaches the human
// gate. One packet per file, inbox/evidence/{packet_id}.json, stored exactly
// as the producer built it.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/fs.h"
#include "common/json.h"
#include "common/project.h"

namespace mirn::truth {

inline constexpr std::string_view MERGE_ALLOWED = "HUMAN_GATE_REQUIRED";
inline constexpr std::array<std::string_view, 8> REQUIRED_PACKET_KEYS = {"packet_id", "portal", "person_refs", "claim",
                                                                         "status",    "source", "added_by",    "merge"};
inline constexpr std::string_view EVIDENCE_DIR = "inbox/evidence";

// One evidence packet. from_json applies the packet rules once; the record
// keeps every member as its producer wrote it, in that order, so that
// to_json gives the stored packet back unchanged.
struct EvidencePacket {
  std::string packet_id;
  Json person_refs;  // a non-empty list
  Json claim;        // an object holding "fact"
  Json source;       // an object holding "kind" and "ref"
  std::string merge;
  Json members;  // the whole packet

  // InvalidValueError (SchemaGuardError) with the first rule's message.
  static EvidencePacket from_json(const Json& value);
  const Json& to_json() const { return members; }
  // Any other member, null when absent ("creates_indi", "candidate_id").
  const Json& member(std::string_view key) const { return json::member(members, key); }
};

// A packet given as an object, or as the path of a JSON file.
using PacketInput = std::variant<Json, std::filesystem::path>;

// The packet after the checks. InvalidValueError with the rule's message;
// NotFoundError for a missing file.
EvidencePacket validate_evidence_packet(fs::Env& env, const PacketInput& packet);

// inbox/evidence/{packet_id}.json of an existing project; the id must be one
// safe path segment.
std::filesystem::path evidence_path(const Project& project, const std::string& packet_id);

// NotFoundError "evidence packet not found: {packet_id}".
EvidencePacket load_evidence_packet(const Project& project, const std::string& packet_id);

// Validates, then writes the packet as received; returns the file's path.
std::filesystem::path accept_evidence_packet(const Project& project, const PacketInput& packet);

// Every packet of the inbox, validated, in code-point order of file names;
// one bad packet fails the whole listing.
std::vector<EvidencePacket> list_evidence_packets(const Project& project);

}  // namespace mirn::truth
