#include "vault/secrets.h"

#include "common/errors.h"
#include "common/fs.h"
#include "common/ids.h"
#include "common/literal.h"
#include "common/text.h"
#include "vault/audit.h"
#include "vault/crypto.h"
#include "vault/layout.h"

namespace mirn::vault {
namespace {

// The registry document as stored, {"secrets": []} when there is none.
Json load_registry(const Project& project) {
  const Path file = project.path(REGISTRY_NAME);
  // Only "no such file" is an empty registry: a folder that cannot be read is a failure.
  const std::optional<std::string> bytes = project.env().read_file_if_exists(file, fs::kRecordFileBytes);
  if (!bytes) return Json{{"secrets", Json::array()}};
  Json doc = json::parse_file_text(*bytes, file);
  if (!doc.is_object()) throw InvalidValueError(file.string() + ": expected a JSON object");
  auto it = doc.find("secrets");
  if (it == doc.end() || !json::truthy(*it)) {
    doc["secrets"] = Json::array();
  } else if (!it->is_array()) {
    throw InvalidValueError(file.string() + ": \"secrets\" is not a list");
  }
  return doc;
}

std::optional<Json> read_envelope(const Project& project) {
  const Path file = project.path(IDENTITY_ENC_NAME);
  const std::optional<std::string> bytes = project.env().read_file_if_exists(file, fs::kRecordFileBytes);
  if (!bytes) return std::nullopt;
  return json::parse_file_text(*bytes, file);
}

}  // namespace

RegistryEntry RegistryEntry::from_json(const Json& value) {
  const auto text = [&](const char* key) -> std::string {
    const Json& member = json::member(value, key);
    if (!member.is_string()) throw InvalidValueError("invalid registry entry: " + literal(value));
    return member.get<std::string>();
  };
  return RegistryEntry{text("secret_id"), text("person_xref"), text("kind"), text("last4")};
}

Json RegistryEntry::to_json() const {
  return Json{{"secret_id", secret_id}, {"person_xref", person_xref}, {"kind", kind}, {"last4", last4}};
}

std::string last4_of(std::string_view value) {
  std::u32string digits;
  for (const char32_t c : text::decode(value))
    if (text::is_decimal(c)) digits += c;
  if (digits.size() < 4) throw InvalidValueError("secret value must contain at least 4 digits for last4");
  return text::encode(std::u32string_view(digits).substr(digits.size() - 4));
}

Json get_registry(const Project& project) { return load_registry(project.require_exists())["secrets"]; }

std::string add_secret(const Project& project, const std::string& person_xref, const std::string& kind,
                       const std::string& value, const std::string& passphrase) {
  project.require_exists();
  std::string secret_id = ids::uuid4();
  const std::string last4 = last4_of(value);
  // An envelope under the empty passphrase would open for anyone.
  if (passphrase.empty()) throw InvalidValueError("passphrase must not be empty");
  // A value the JSON writer would have to repair could never be revealed as given.
  if (!text::is_valid_utf8(value)) throw InvalidValueError("secret value must be valid UTF-8 text");
  // Read both files before writing either, so that a damaged registry
  // cannot leave a sealed secret unlisted.
  Json registry = load_registry(project);
  const std::optional<Json> envelope = read_envelope(project);
  Json secrets = envelope ? decrypt_envelope(*envelope, passphrase) : Json::object();

  secrets[secret_id] = Json{{"person_xref", person_xref}, {"kind", kind}, {"value", value}};
  fs::Env& env = project.env();
  env.create_private_dir(project.path(SECRETS_DIR));
  // The envelope first, then the registry; a registry that cannot be
  // written puts the old envelope back, so the project keeps its old state.
  fs::Undo envelope_undo(env, project.path(IDENTITY_ENC_NAME));
  json::write_file(env, project.path(IDENTITY_ENC_NAME),
                   encrypt_envelope(secrets, passphrase, project.id(), project.clock()), SECRET_FILE_MODE);

  registry["secrets"].push_back(RegistryEntry{secret_id, person_xref, kind, last4}.to_json());
  json::write_file(env, project.path(REGISTRY_NAME), registry, SECRET_FILE_MODE);
  envelope_undo.release();
  return secret_id;
}

std::string reveal_secret(const Project& project, const std::string& secret_id, const std::string& passphrase,
                          const std::string& actor) {
  project.require_exists();
  const std::optional<Json> envelope = read_envelope(project);
  if (!envelope) throw NotFoundError("identity envelope not found");
  const Json secrets = decrypt_envelope(*envelope, passphrase);
  const auto entry = secrets.find(secret_id);
  if (entry == secrets.end() || !entry->is_object()) throw MissingKeyError("unknown secret_id: " + secret_id);
  const auto value = entry->find("value");
  std::string revealed = value == entry->end() ? "" : text_form(*value);
  append_audit_event(project, "secret_reveal", secret_id, actor);
  return revealed;
}

}  // namespace mirn::vault
