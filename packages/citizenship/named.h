// Lookup of a table entry by its exact id text.
#pragma once

#include <string_view>

namespace mirn::citizenship {

// The entry whose `name` is exactly this text, or null; ids are never
// trimmed or case-folded.
template <typename Table>
const typename Table::value_type* find_named(const Table& table, std::string_view name) {
  for (const auto& entry : table) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace mirn::citizenship
