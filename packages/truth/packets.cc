#include "truth/packets.h"

#include "common/errors.h"
#include "common/fs.h"
#include "truth/gate_ids.h"
#include "truth/schema_guard.h"
#include "truth/sorted_files.h"
#include "vault/layout.h"

namespace mirn::truth {
namespace {

Json read_packet_file(const std::filesystem::path& path) {
  const std::optional<std::string> bytes = fs::read_file_if_exists(path);
  if (!bytes) throw NotFoundError("evidence packet file not found: " + path.string());
  return json::parse(*bytes, path);
}

void check_packet(const Json& packet) {
  if (!packet.is_object()) throw SchemaGuardError("evidence packet must be a JSON object");
  require_keys_or_raise(packet, KeyList(REQUIRED_PACKET_KEYS.begin(), REQUIRED_PACKET_KEYS.end()), "evidence packet");
  require_enum(packet["merge"], {std::string(MERGE_ALLOWED)}, "merge");
  require_non_empty_str(packet["packet_id"], "packet_id");
  require_non_empty_list(packet["person_refs"], "person_refs");
  require_keys_or_raise(require_mapping(packet["claim"], "claim"), {"fact"}, "claim");
  require_keys_or_raise(require_mapping(packet["source"], "source"), {"kind", "ref"}, "source");
}

std::filesystem::path evidence_dir(const std::string& project_id, const std::optional<std::string>& vault_root) {
  return vault::ensure_project(project_id, vault_root) / std::string(EVIDENCE_DIR);
}

}  // namespace

Json validate_evidence_packet(const PacketInput& packet) {
  if (const auto* path = std::get_if<std::filesystem::path>(&packet)) {
    Json parsed = read_packet_file(*path);
    check_packet(parsed);
    return parsed;
  }
  const Json& object = std::get<Json>(packet);
  check_packet(object);
  return object;
}

std::filesystem::path evidence_path(const std::string& project_id, const std::string& packet_id,
                                    const std::optional<std::string>& vault_root) {
  require_packet_id(packet_id);
  return evidence_dir(project_id, vault_root) / (packet_id + ".json");
}

Json load_evidence_packet(const std::string& project_id, const std::string& packet_id,
                          const std::optional<std::string>& vault_root) {
  const std::filesystem::path path = evidence_path(project_id, packet_id, vault_root);
  if (!fs::is_regular_file(path)) throw NotFoundError("evidence packet not found: " + packet_id);
  return validate_evidence_packet(path);
}

std::filesystem::path accept_evidence_packet(const std::string& project_id, const PacketInput& packet,
                                             const std::optional<std::string>& vault_root) {
  const Json valid = validate_evidence_packet(packet);
  const std::string& packet_id = valid["packet_id"].get_ref<const std::string&>();
  require_packet_id(packet_id);
  const std::filesystem::path path = evidence_path(project_id, packet_id, vault_root);
  fs::create_dirs(path.parent_path());
  json::write_file(path, valid);
  return path;
}

Json list_evidence_packets(const std::string& project_id, const std::optional<std::string>& vault_root) {
  Json packets = Json::array();
  for (const std::filesystem::path& file : json_files_in(evidence_dir(project_id, vault_root))) {
    packets.push_back(validate_evidence_packet(file));
  }
  return packets;
}

}  // namespace mirn::truth
