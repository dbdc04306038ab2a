// Strict reading of the desktop's records from JSON, with the messages the
// interface shows: a record is an object of named members (others ignored,
// none given twice) or an array of its members in declaration order.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "ipc/expected.h"

namespace mirn::desktop {

struct FieldSpec {
  std::string_view name;
  bool required = false;
};

// The members of one record, in declaration order: nullptr where the
// request left a member out.
class Fields {
 public:
  explicit Fields(std::vector<const Json*> values) : values_(std::move(values)) {}
  const Json* operator[](std::size_t i) const { return values_[i]; }

 private:
  std::vector<const Json*> values_;
};

// Reads value as the record `name` (shown as "struct <name>") with these
// fields. The pointers of the result point into value.
Expected<Fields> read_record(const Json& value, std::string_view name, std::span<const FieldSpec> fields);

// Parses a text with every repeated member refused, then reads it as above.
// A fault of the text itself is the reader's message with line and column.
Expected<Json> parse_strict(std::string_view text);

// Member readers. A null member reads as absent for the optional ones.
Expected<std::string> read_string(const Json& value);
Expected<std::optional<std::string>> read_optional_string(const Json* value);
// A sequence of strings.
Expected<std::vector<std::string>> read_strings(const Json& value);
// An object (a map from text to any value).
Expected<Json> read_map(const Json& value);

// "null", "boolean", "number", "string", "sequence" or "map": the kind of a
// value as the messages name it.
std::string_view kind_of(const Json& value);

}  // namespace mirn::desktop
