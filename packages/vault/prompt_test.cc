/*
 * Checks that `vault secret reveal`, given no passphrase by environment or standard input, asks
 * for one on its terminal. The typed passphrase must not be echoed, and echo must be switched back
 * on before the program exits. The binary runs under a pseudo-terminal from forkpty. The test
 * reads the prompt from the master side, types the passphrase, then reads until the child closes
 * its side.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/testing/harness.h"

namespace mirn::vault {
namespace {

// Reads from the terminal's master side until `until` has appeared (or, when
// empty, until the other side is closed). The time-out only ends a broken run.
std::string read_terminal(int fd, const std::string& until, std::string seen = "") {
  char buf[512];
  while (until.empty() || seen.find(until) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 60'000) <= 0) break;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the engine has exited
    seen.append(buf, static_cast<std::size_t>(n));
  }
  return seen;
}

TEST(PassphrasePrompt, ReadsFromTheTerminalWithoutEcho) {
  mirn::testing::TempVault vault;
  vault.create_project("p");
  const auto added = vault.run({"vault", "secret", "add", "--project", "p", "--person", "@I1@", "--kind", "ssn"},
                               {.env = {{"MIRN_PASSPHRASE", "typed secret"}, {"MIRN_SECRET_VALUE", "900-00-1234"}}});
  ASSERT_EQ(added.status, 0) << added.err;
  // The add prints the new secret id followed by a newline; the newline is dropped.
  const std::string id = added.out.substr(0, added.out.size() - 1);

  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Removing these leaves the terminal as the only passphrase source; the vault is named by
    // --vault-root instead.
    for (const char* name : {"MIRN_PASSPHRASE", "MIRN_PASSPHRASE_STDIN", "MIRN_VAULT_ROOT"}) ::unsetenv(name);
    const std::string bin = mirn::testing::mirn_binary().string(), root = vault.root().string();
    ::execl(bin.c_str(), bin.c_str(), "--vault-root", root.c_str(), "vault", "secret", "reveal", "--project", "p",
            id.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string seen = read_terminal(master, "Passphrase: ");
  ASSERT_NE(seen.find("Passphrase: "), std::string::npos) << seen;
  ASSERT_EQ(::write(master, "typed secret\n", 13), 13);
  // An empty until keeps reading until the child's side closes, gathering everything it wrote.
  seen = read_terminal(master, "", seen);
  termios after{};
  // The modes are read while the pseudo-terminal is still open, before the master is closed.
  const bool modes_read = ::tcgetattr(master, &after) == 0;
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);

  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
  // The prompt read the passphrase without echo, so the typed text never came back through the
  // terminal.
  EXPECT_EQ(seen.find("typed secret"), std::string::npos) << seen;
  EXPECT_NE(seen.find("900-00-1234"), std::string::npos) << seen;
  if (modes_read) {
    EXPECT_TRUE(after.c_lflag & ECHO) << "echo left off";
  }
}

}  // namespace
}  // namespace mirn::vault
