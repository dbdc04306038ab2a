#include "vault/audit.h"

#include "audit/chain.h"
#include "vault/layout.h"

namespace mirn::vault {

Json append_audit_event(const Project& project, const std::string& event, const std::string& object_id,
                        const std::string& actor, const Json& extra) {
  project.require_exists();
  // Finding the last hash and appending after it is one step: two appends at
  // once would both link to the same record and fork the chain.
  const ProjectLock hold = project.lock();
  return audit::append_event(project.env(), project.clock(), project.path(AUDIT_LOG_NAME), actor, event, object_id,
                             extra);
}

}  // namespace mirn::vault
