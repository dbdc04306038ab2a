// The audit log bound to a project's audit/audit.log.jsonl.
#pragma once

#include <string>

#include "common/json.h"
#include "common/project.h"

namespace mirn::vault {

// Appends one event to the project's log (NotFoundError for a missing project).
Json append_audit_event(const Project& project, const std::string& event, const std::string& object_id,
                        const std::string& actor = "cli", const Json& extra = nullptr);

}  // namespace mirn::vault
