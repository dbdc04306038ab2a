// The small schema guard with which packets are checked. Every failure is a
// SchemaGuardError (an invalid value) with an exact message.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/json.h"

namespace mirn::truth {

class SchemaGuardError : public InvalidValueError {
 public:
  using InvalidValueError::InvalidValueError;
};

using KeyList = std::vector<std::string>;

// The keys missing from the object, in the order of the list.
KeyList require_keys(const Json& object, const KeyList& keys, const std::string& label);
// "{label} missing keys: a, b"
void require_keys_or_raise(const Json& object, const KeyList& keys, const std::string& label);
// "{field} must be one of ['a', 'b'], got {value as a literal}"
void require_enum(const Json& value, const KeyList& allowed, const std::string& field);
const Json& require_non_empty_str(const Json& value, const std::string& field);
const Json& require_non_empty_list(const Json& value, const std::string& field);
const Json& require_mapping(const Json& value, const std::string& field);
// An object with the required keys whose listed fields, when present, hold
// one of their allowed values.
const Json& guard_object(const Json& object, const KeyList& required, const std::map<std::string, KeyList>& enums = {},
                         const std::string& label = "object");

}  // namespace mirn::truth
