// Evidence packets: the one shape in which anything found reaches the human
// gate. One packet per file, inbox/evidence/{packet_id}.json, stored exactly
// as the producer built it.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "common/fs.h"
#include "common/json.h"
#include "common/project.h"

namespace mirn::truth {

inline constexpr std::string_view MERGE_ALLOWED = "HUMAN_GATE_REQUIRED";
inline constexpr std::array<std::string_view, 8> REQUIRED_PACKET_KEYS = {"packet_id", "portal", "person_refs", "claim",
                                                                         "status",    "source", "added_by",    "merge"};
inline constexpr std::string_view EVIDENCE_DIR = "inbox/evidence";

// A packet given as an object, or as the path of a JSON file.
using PacketInput = std::variant<Json, std::filesystem::path>;

// The packet after the checks (the object itself when one was given).
// InvalidValueError with the rule's message; NotFoundError for a missing file.
Json validate_evidence_packet(fs::Env& env, const PacketInput& packet);

// inbox/evidence/{packet_id}.json of an existing project; the id must be one
// safe path segment.
std::filesystem::path evidence_path(const Project& project, const std::string& packet_id);

// NotFoundError "evidence packet not found: {packet_id}".
Json load_evidence_packet(const Project& project, const std::string& packet_id);

// Validates, then writes the packet as received; returns the file's path.
std::filesystem::path accept_evidence_packet(const Project& project, const PacketInput& packet);

// Every packet of the inbox, validated, in code-point order of file names;
// one bad packet fails the whole listing.
Json list_evidence_packets(const Project& project);

}  // namespace mirn::truth
