/*
 * Validates ids that become file names or GEDCOM lines. Packet and candidate ids share one
 * path-segment rule, while proposal ids need the prop_ prefix followed by a GEDCOM tag body. Xrefs
 * must be a whole "@...@", and sha256 values are checked and lower-cased. The require_ functions
 * throw InvalidValueError with the value quoted by literal; the xref, tag and sha checks return a
 * result instead.
 */
#include "truth/gate_ids.h"

#include "common/errors.h"
#include "common/literal.h"
#include "common/text.h"
#include "truth/gedcom.h"

namespace mirn::truth {
namespace {

constexpr std::string_view kProposalPrefix = "prop_";

bool is_ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Slashes are outside the allowed characters and a leading dot is refused, so "." and ".." are
// rejected and an id stays within one path segment.
bool is_segment_id(std::string_view id) {
  if (id.empty() || id.front() == '.') return false;
  for (const char c : id) {
    if (!is_ascii_alnum(c) && c != '_' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

bool is_person_xref(std::string_view xref) {
  // At least one character must sit between the at-signs. For example, "@I3@" passes, while "@@"
  // and "@I@3@" fail.
  if (xref.size() < 3 || xref.front() != '@' || xref.back() != '@') return false;
  const std::string_view inner = xref.substr(1, xref.size() - 2);
  return inner.find('@') == std::string_view::npos && !text::has_line_boundary(inner);
}

bool is_gedcom_tag(std::string_view tag) {
  if (tag.empty()) return false;
  for (const char c : tag) {
    if (!is_tag_char(c)) return false;
  }
  return true;
}

void require_packet_id(const std::string& packet_id) {
  if (!is_segment_id(packet_id)) throw InvalidValueError("invalid packet_id: " + literal(packet_id));
}

void require_candidate_id(const std::string& candidate_id) {
  if (!is_segment_id(candidate_id)) throw InvalidValueError("invalid candidate_id: " + literal(candidate_id));
}

void require_proposal_id(const Json& proposal_id) {
  // A non-string fails before get_ref is reached, because && stops early. The part after the
  // prefix must be non-empty tag characters, so "prop_a1" passes and "prop_" fails.
  const bool ok = proposal_id.is_string() && [](std::string_view id) {
    return id.size() > kProposalPrefix.size() && id.starts_with(kProposalPrefix) &&
           is_gedcom_tag(id.substr(kProposalPrefix.size()));
  }(proposal_id.get_ref<const std::string&>());
  if (!ok) throw InvalidValueError("invalid proposal_id: " + literal(proposal_id));
}

std::optional<std::string> normalize_sha256(const std::string& sha256) {
  std::string lowered;
  // Hex digits are copied and A-F lower-cased, stopping at the first non-hex character. Both the
  // copy and the input must be 64 long, so a single stray character anywhere rejects the value.
  for (const char c : sha256) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) break;
    lowered += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  }
  if (lowered.size() != 64 || sha256.size() != 64) return std::nullopt;
  return lowered;
}

void require_one_line(const std::string& field, std::string_view value) {
  // Rejects any line break found by text::has_line_boundary, so one value cannot add extra lines
  // to the tree.
  if (text::has_line_boundary(value)) throw InvalidValueError(field + " must be one line: " + literal(value));
}

}  // namespace mirn::truth
