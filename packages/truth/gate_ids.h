// Identifiers that become file names or GEDCOM lines, and the checks that
// keep outside input from naming another file or adding lines to the tree.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace mirn::truth {

// A whole "@...@" with no at-sign and no line break inside.
bool is_person_xref(std::string_view xref);
// One or more of [A-Za-z0-9_].
bool is_gedcom_tag(std::string_view tag);

// Letters, digits, "_", "-" and ".", not starting with a dot; else
// InvalidValueError "invalid packet_id: {literal}".
void require_packet_id(const std::string& packet_id);
// "invalid candidate_id: {literal}" under the packet id rule.
void require_candidate_id(const std::string& candidate_id);
// "prop_" and one or more letters, digits or "_"; else "invalid proposal_id: {literal}".
void require_proposal_id(const Json& proposal_id);
// 64 hexadecimal digits, returned in lower case; nullopt for anything else.
std::optional<std::string> normalize_sha256(const std::string& sha256);
// "{field} must be one line: {literal}" when the text holds a line break.
void require_one_line(const std::string& field, std::string_view value);

}  // namespace mirn::truth
