/*
 * Checks parsed JSON packets against simple shape rules and throws SchemaGuardError with a fixed
 * message on the first rule broken. require_keys only collects missing keys, while every other
 * check throws. guard_object puts the checks in order: it tests the object type, then the required
 * keys, then the enum fields.
 */
#include "truth/schema_guard.h"

#include <algorithm>

#include "common/literal.h"

namespace mirn::truth {

// The label is ignored here. A value that is not an object reports every listed key as missing, in
// list order. An empty key list always yields an empty result.
KeyList require_keys(const Json& object, const KeyList& keys, const std::string& /*label*/) {
  KeyList missing;
  for (const std::string& key : keys) {
    if (!object.is_object() || !object.contains(key)) missing.push_back(key);
  }
  return missing;
}

void require_keys_or_raise(const Json& object, const KeyList& keys, const std::string& label) {
  const KeyList missing = require_keys(object, keys, label);
  if (missing.empty()) return;
  std::string joined;
  for (const std::string& key : missing) joined += (joined.empty() ? "" : ", ") + key;
  throw SchemaGuardError(label + " missing keys: " + joined);
}

void require_enum(const Json& value, const KeyList& allowed, const std::string& field) {
  const bool listed =
      value.is_string() && std::find(allowed.begin(), allowed.end(), value.get<std::string>()) != allowed.end();
  if (listed) return;
  // The message lists a sorted copy of the allowed values, so the order the caller gives does not
  // change the text. A value that is not a string always fails, even when its text would match.
  KeyList sorted = allowed;
  std::sort(sorted.begin(), sorted.end());
  throw SchemaGuardError(field + " must be one of " + literal(Json(sorted)) + ", got " + literal(value));
}

const Json& require_non_empty_str(const Json& value, const std::string& field) {
  if (!value.is_string() || value.get_ref<const std::string&>().empty()) {
    throw SchemaGuardError(field + " must be a non-empty string");
  }
  return value;
}

const Json& require_non_empty_list(const Json& value, const std::string& field) {
  if (!value.is_array() || value.empty()) throw SchemaGuardError(field + " must be a non-empty list");
  return value;
}

const Json& require_mapping(const Json& value, const std::string& field) {
  if (!value.is_object()) throw SchemaGuardError(field + " must be an object");
  return value;
}

const Json& guard_object(const Json& object, const KeyList& required, const std::map<std::string, KeyList>& enums,
                         const std::string& label) {
  // The object type is checked first, so a non-object gets "must be a JSON object" rather than a
  // list of every key as missing.
  if (!object.is_object()) throw SchemaGuardError(label + " must be a JSON object");
  require_keys_or_raise(object, required, label);
  for (const auto& [field, allowed] : enums) {
    // A listed field that is absent is skipped. A field that is present but null goes to
    // require_enum and fails as not a string.
    if (const auto it = object.find(field); it != object.end()) require_enum(*it, allowed, field);
  }
  return object;
}

}  // namespace mirn::truth
