// A project's identity secrets: values sealed in the identity envelope, and
// beside it a plain registry that keeps only each secret's identifier,
// person, kind and last four digits, so that the rest of the engine can
// recognise a secret without opening the envelope.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/project.h"

namespace mirn::vault {

// One entry of secrets/registry.json: the secret's identifier, person, kind
// and last four digits, never its value.
struct RegistryEntry {
  std::string secret_id;
  std::string person_xref;
  std::string kind;
  std::string last4;

  // InvalidValueError "invalid registry entry: <literal>" unless an object
  // with the four members as texts.
  static RegistryEntry from_json(const Json& value);
  Json to_json() const;  // secret_id, person_xref, kind, last4
};

// The last four decimal digits of any script, as they stand in the value;
// InvalidValueError when it holds fewer than four.
std::string last4_of(std::string_view value);

// The registry entries in the order the secrets were added (empty without a
// registry file). Never opens the envelope.
Json get_registry(const Project& project);

// Seals the value with the project's other secrets and lists it in the
// registry; returns the new secret identifier. The passphrase of a project's
// first secret becomes the project's passphrase.
std::string add_secret(const Project& project, const std::string& person_xref, const std::string& kind,
                       const std::string& value, const std::string& passphrase);

// The full value; the reveal is written to the audit log before it is returned.
std::string reveal_secret(const Project& project, const std::string& secret_id, const std::string& passphrase,
                          const std::string& actor = "cli");

}  // namespace mirn::vault
