#include "extract/json_repair.h"

#include <vector>

#include "common/text.h"

namespace mirn::extract {
namespace {

JsonRepair unchanged(std::string_view text, bool ok, std::string reason) {
  return JsonRepair{ok, std::string(text), false, std::move(reason)};
}

// What the closing scan makes of a trimmed text.
struct Scan {
  enum Kind {
    kNotBracketed,  // it does not begin with "{" or "["
    kBroken,        // a wrong or unmatched closer, or cut inside a string
    kBalanced,      // nothing left open
    kOpen,          // cut: `closers` are what it lacks, innermost first
  } kind;
  std::string closers;
};

Scan scan(std::string_view trimmed) {
  if (trimmed.empty() || (trimmed.front() != '{' && trimmed.front() != '[')) return {Scan::kNotBracketed, ""};
  std::vector<char> expected;
  bool in_string = false;
  bool escaped = false;
  for (const char c : trimmed) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '{':
        expected.push_back('}');
        break;
      case '[':
        expected.push_back(']');
        break;
      case '}':
      case ']':
        if (expected.empty() || expected.back() != c) return {Scan::kBroken, ""};
        expected.pop_back();
        break;
      default:
        break;
    }
  }
  if (in_string) return {Scan::kBroken, ""};
  if (expected.empty()) return {Scan::kBalanced, ""};
  return {Scan::kOpen, std::string(expected.rbegin(), expected.rend())};
}

}  // namespace

Json JsonRepair::to_json() const { return Json{{"ok", ok}, {"text", text}, {"applied", applied}, {"reason", reason}}; }

JsonRepair repair_boundary(std::string_view text) {
  if (text::lstrip(text).starts_with("0 HEAD")) return unchanged(text, false, "gedcom \u2014 never auto-repair");
  const std::string trimmed = text::strip(text);
  const Scan found = scan(trimmed);
  // Broken or open brackets are never valid JSON: only the other texts need
  // the reader to tell whether they already are.
  if (found.kind == Scan::kNotBracketed || found.kind == Scan::kBalanced) {
    if (json::valid(text)) return unchanged(text, true, "already valid json");
    return unchanged(text, false, "not a truncated json boundary");
  }
  if (found.kind == Scan::kBroken) return unchanged(text, false, "not a truncated json boundary");
  std::string candidate = trimmed + found.closers;
  if (!json::valid(candidate)) return unchanged(text, false, "closers did not yield valid json");
  return JsonRepair{true, std::move(candidate), true, "appended boundary closers"};
}

}  // namespace mirn::extract
