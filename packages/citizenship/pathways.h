// Citizenship pathways: checklist templates, never a legal determination.
#pragma once

#include <optional>
#include <string_view>

#include "citizenship/tables.h"
#include "common/json.h"

namespace mirn::citizenship {

const PathwaySpec& pathway_spec(PathwayId pathway);
std::string_view to_text(PathwayId pathway);
// The id whose text is exactly this; InvalidValueError
// "'{value}' is not a valid PathwayId" otherwise.
PathwayId parse_pathway(std::string_view text);
// An operator's pathway choice: the empty text is none, anything else must
// name a pathway.
std::optional<PathwayId> optional_pathway(std::string_view text);

// {id, title, venue, kind, aka, note}.
Json pathway_meta(PathwayId pathway);
// The eight records in listing order.
Json list_pathways();

bool is_admin_pathway(PathwayId pathway);
bool is_judicial_pathway(PathwayId pathway);

// The ordered operator stages, each {step, title, actions, done_when} and
// failure_modes on the one stage that has them. A fresh list every call.
Json stages_for_pathway(PathwayId pathway);

}  // namespace mirn::citizenship
