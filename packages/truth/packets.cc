/*
 * Reads, checks and stores evidence packets under inbox/evidence, one JSON file per packet id.
 * Every route passes through EvidencePacket::from_json, so no packet is written or returned
 * without passing its rules. Those routes are an object or a file path to validate, a stored
 * packet loaded by id, the whole inbox listing, and acceptance. Paths are built from the packet id
 * only after require_packet_id and are confined with project.inside.
 */
#include "truth/packets.h"

#include "common/errors.h"
#include "common/fs.h"
#include "truth/gate_ids.h"
#include "truth/schema_guard.h"
#include "truth/sorted_files.h"

namespace mirn::truth {
namespace {

// A missing file raises NotFoundError naming the path. Text that does not parse fails in
// json::parse, before any packet rule runs.
Json read_packet_file(fs::Env& env, const std::filesystem::path& path) {
  const std::optional<std::string> bytes = env.read_file_if_exists(path);
  if (!bytes) throw NotFoundError("evidence packet file not found: " + path.string());
  return json::parse(*bytes, path);
}

}  // namespace

EvidencePacket EvidencePacket::from_json(const Json& packet) {
  // Rules run in a fixed order: keys, merge, packet_id, person_refs, claim, then source. The first
  // failure raises, so a packet broken in several ways reports only the earliest rule.
  if (!packet.is_object()) throw SchemaGuardError("evidence packet must be a JSON object");
  require_keys_or_raise(packet, KeyList(REQUIRED_PACKET_KEYS.begin(), REQUIRED_PACKET_KEYS.end()), "evidence packet");
  require_enum(packet["merge"], {std::string(MERGE_ALLOWED)}, "merge");
  require_non_empty_str(packet["packet_id"], "packet_id");
  require_non_empty_list(packet["person_refs"], "person_refs");
  require_keys_or_raise(require_mapping(packet["claim"], "claim"), {"fact"}, "claim");
  require_keys_or_raise(require_mapping(packet["source"], "source"), {"kind", "ref"}, "source");
  return EvidencePacket{packet["packet_id"].get<std::string>(),
                        packet["person_refs"],
                        packet["claim"],
                        packet["source"],
                        packet["merge"].get<std::string>(),
                        packet};
}

namespace {

// require_exists makes a missing project fail before any evidence path is built.
std::filesystem::path evidence_dir(const Project& project) { return project.require_exists().path(EVIDENCE_DIR); }

}  // namespace

EvidencePacket validate_evidence_packet(fs::Env& env, const PacketInput& packet) {
  if (const auto* path = std::get_if<std::filesystem::path>(&packet)) {
    return EvidencePacket::from_json(read_packet_file(env, *path));
  }
  return EvidencePacket::from_json(std::get<Json>(packet));
}

std::filesystem::path evidence_path(const Project& project, const std::string& packet_id) {
  require_packet_id(packet_id);
  return project.inside(evidence_dir(project) / (packet_id + ".json"));
}

EvidencePacket load_evidence_packet(const Project& project, const std::string& packet_id) {
  const std::filesystem::path path = evidence_path(project, packet_id);
  // An id that is valid but has no file gives NotFoundError with the id, not the path.
  if (!project.env().is_regular_file(path)) throw NotFoundError("evidence packet not found: " + packet_id);
  return validate_evidence_packet(project.env(), path);
}

std::filesystem::path accept_evidence_packet(const Project& project, const PacketInput& packet) {
  const EvidencePacket valid = validate_evidence_packet(project.env(), packet);
  require_packet_id(valid.packet_id);
  std::filesystem::path path = evidence_path(project, valid.packet_id);
  // Creates inbox/evidence when it is missing. Writing under an existing id replaces that file.
  project.env().create_dirs(path.parent_path());
  json::write_file(project.env(), path, valid.to_json());
  return path;
}

std::vector<EvidencePacket> list_evidence_packets(const Project& project) {
  std::vector<EvidencePacket> packets;
  // Each file is validated as it is read, so one bad packet throws and nothing is returned.
  for (const std::filesystem::path& file : json_files_in(project.env(), evidence_dir(project))) {
    packets.push_back(validate_evidence_packet(project.env(), project.inside(file)));
  }
  return packets;
}

}  // namespace mirn::truth
