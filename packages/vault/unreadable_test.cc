// Only "no such file" means that a file of the vault is missing: a folder
// that cannot be read is a failure, never an empty registry or an empty log.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "audit/chain.h"
#include "common/errors.h"
#include "common/testing/harness.h"
#include "vault/secrets.h"
#include "vault/view.h"

namespace mirn::vault {
namespace {

// Everything below one folder is denied, as a folder without read permission
// is to anybody but its owner's root.
class DeniedEnv : public fs::EnvWrapper {
 public:
  DeniedEnv(fs::Env& target, fs::Path folder) : EnvWrapper(target), folder_(std::move(folder)) {}
  std::unique_ptr<fs::ReadableFile> open_read(const fs::Path& path) override {
    if (denied(path)) throw IoError("cannot open " + path.string() + ": Permission denied", EACCES);
    return EnvWrapper::open_read(path);
  }
  fs::FileStat stat(const fs::Path& path, bool follow_links) override {
    if (denied(path)) return fs::FileStat{.error = EACCES};
    return EnvWrapper::stat(path, follow_links);
  }

 private:
  bool denied(const fs::Path& path) const { return path.parent_path() == folder_; }
  fs::Path folder_;
};

TEST(Unreadable, AFolderThatCannotBeReadIsAFailureNotAnEmptyFile) {
  testing::TempVault v;
  v.create_project("p");
  ASSERT_EQ(v.run({"vault", "secret", "add", "--project", "p", "--person", "@I1@", "--kind", "ssn", "--value",
                   "900-00-1234", "--passphrase", "pw"})
                .status,
            0);
  const std::string log = v.project("p") / "audit/audit.log.jsonl";
  DeniedEnv secrets(fs::Env::posix(), v.project("p") / "secrets");
  const Vault denied_secrets = v.handle(secrets);
  const Project project = denied_secrets.project("p");
  const std::string denied = "Permission denied";
  EXPECT_NE(testing::failure_of([&] { get_registry(project); }).find(denied), std::string::npos);
  EXPECT_NE(testing::failure_of([&] { view_project(project); }).find(denied), std::string::npos);
  EXPECT_NE(testing::failure_of([&] { reveal_secret(project, "s1", "pw"); }).find(denied), std::string::npos);

  DeniedEnv audit(fs::Env::posix(), v.project("p") / "audit");
  EXPECT_NE(testing::failure_of([&] { audit::verify_log(audit, log); }).find(denied), std::string::npos);
  // A log that is not there at all is an empty one.
  EXPECT_TRUE(audit::verify_log(fs::Env::posix(), v.project("p") / "audit/none.jsonl").ok);
}

}  // namespace
}  // namespace mirn::vault
