/*
 * Reads a JSON value as a fixed list of record fields, by member name from an object or by
 * position from an array, and words type and length faults in one style, with kind_of naming the
 * kind. The member readers check one value each and return a copy or that message. Fields from
 * read_record point into the given value, so that value must outlive them.
 */
#include "ipc/record.h"

namespace mirn::desktop {

std::string_view kind_of(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "number";  // big whole numbers too
  }
}

Expected<Fields> read_record(const Json& value, std::string_view name, std::span<const FieldSpec> fields) {
  // One slot per spec, in spec order. A slot stays null when the member is not given, and the
  // required check below depends on that.
  std::vector<const Json*> found(fields.size(), nullptr);
  if (value.is_object()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const auto it = value.find(std::string(fields[i].name));
      if (it != value.end()) found[i] = &*it;
    }
  } else if (value.is_array()) {
    // Trailing members may be left out, down to the last required one.
    std::size_t min = 0;
    // min is one past the last required field. For (required, optional, required, optional), min
    // is 3, so arrays of 3 or 4 elements pass.
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].required) min = i + 1;
    if (value.size() < min || value.size() > fields.size()) {
      std::string expected = "struct " + std::string(name) + " with ";
      // Example: record "Pair" with 2 of 3 fields required and a one-element array gives "invalid
      // length 1, expected struct Pair with 2 to 3 elements".
      expected +=
          min == fields.size() ? std::to_string(min) : std::to_string(min) + " to " + std::to_string(fields.size());
      expected += fields.size() == 1 ? " element" : " elements";
      return unexpected("invalid length " + std::to_string(value.size()) + ", expected " + expected);
    }
    // Arrays fill only the given positions. The length check already keeps every required one, so
    // the check below can fail only for objects.
    for (std::size_t i = 0; i < value.size(); ++i) found[i] = &value[i];
  } else {
    return unexpected("invalid type: " + std::string(kind_of(value)) + ", expected struct " + std::string(name));
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !found[i]) return unexpected("missing field `" + std::string(fields[i].name) + "`");
  }
  return Fields(std::move(found));
}

Expected<Json> parse_strict(std::string_view text) {
  Json value;
  std::string error;
  if (!json::try_parse_unique(text, &value, &error)) return unexpected(std::move(error));
  return value;
}

Expected<std::string> read_string(const Json& value) {
  if (!value.is_string()) return unexpected("invalid type: " + std::string(kind_of(value)) + ", expected a string");
  return value.get<std::string>();
}

Expected<std::optional<std::string>> read_optional_string(const Json* value) {
  // A missing member and an explicit null both give an empty optional; any other non-string is an
  // error.
  if (!value || value->is_null()) return std::optional<std::string>();
  auto text = read_string(*value);
  if (!text) return unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

Expected<std::vector<std::string>> read_strings(const Json& value) {
  if (!value.is_array()) return unexpected("invalid type: " + std::string(kind_of(value)) + ", expected a sequence");
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const Json& item : value) {
    auto text = read_string(item);
    // Stops at the first non-string item and returns its message, which does not name the item's
    // position.
    if (!text) return unexpected(text.error());
    out.push_back(std::move(*text));
  }
  return out;
}

Expected<Json> read_map(const Json& value) {
  if (!value.is_object()) return unexpected("invalid type: " + std::string(kind_of(value)) + ", expected a map");
  return value;
}

}  // namespace mirn::desktop
