// The audit log bound to a project's audit/audit.log.jsonl.
#pragma once

#include <optional>
#include <string>

#include "common/json.h"

namespace mirn::vault {

Json append_audit_event(const std::string& project_id, const std::string& event, const std::string& object_id,
                        const std::string& actor = "cli", const std::optional<std::string>& vault_root = std::nullopt,
                        const Json& extra = nullptr);

}  // namespace mirn::vault
