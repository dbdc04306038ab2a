#include "vault/audit.h"

#include "audit/chain.h"
#include "vault/layout.h"

namespace mirn::vault {

Json append_audit_event(const std::string& project_id, const std::string& event, const std::string& object_id,
                        const std::string& actor, const std::optional<std::string>& vault_root, const Json& extra) {
  const Path project = ensure_project(project_id, vault_root);
  return audit::append_event(project / AUDIT_LOG_NAME, actor, event, object_id, extra);
}

}  // namespace mirn::vault
