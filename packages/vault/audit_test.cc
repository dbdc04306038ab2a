#include "vault/audit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "common/testing/harness.h"

namespace mirn::vault {
namespace {

// The chain forks when two appends read the same last record: an append
// holds the writer lock whoever calls it.
TEST(AuditAppend, HoldsTheProjectsWriterLock) {
  testing::TempVault v;
  v.create_project("p");
  const Vault vault = v.handle();
  const Project project = vault.project("p");
  const int other = ::open(project.path(LOCK_FILE_NAME).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  {
    const testing::ScopedEnv wait(std::string(ENV_LOCK_TIMEOUT), "0.05");
    EXPECT_EQ(testing::failure_of([&] { append_audit_event(project, "secret_reveal", "s1"); }), "project busy: p");
  }
  EXPECT_EQ(testing::read_file(project.path("audit/audit.log.jsonl")), "");
  ::close(other);
  const ProjectLock held = project.lock();  // a caller that holds it already appends at once
  append_audit_event(project, "secret_reveal", "s1");
  EXPECT_EQ(v.run({"audit", "verify", "--project", "p"}).out, "ok: 1 events\n");
}

}  // namespace
}  // namespace mirn::vault
