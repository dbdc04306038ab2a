// Test fixtures of the desktop's command services: a context over a
// temporary folder, scripted fake engines and the headless driver.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/process.h"
#include "common/testing/harness.h"
#include "ipc/context.h"

namespace mirn::desktop::testing {

using mirn::testing::TempDir;

// A context whose environment holds only PATH and HOME (below dir), with
// real clocks; no executable folder and no development checkout.
Context test_context(const TempDir& dir);

// A bash script standing in for the engine. Each run records its arguments,
// working folder, MIRN_* variables and standard input under its folder,
// then runs `body` (bash; $rec is the record folder; record_stdin saves
// the input, which the default body does before printing nothing).
class FakeEngine {
 public:
  FakeEngine(const TempDir& dir, const std::string& body = "record_stdin", const std::string& name = "mirn");
  const Path& program() const { return program_; }
  const Path& record_dir() const { return record_; }
  int runs() const;
  std::vector<std::string> argv() const;  // of the last run, without the program
  std::string cwd() const;
  std::map<std::string, std::string> env() const;
  std::string stdin_text() const;

 private:
  Path program_;
  Path record_;
};

// Writes an executable file (mode 0755).
Path write_executable(const TempDir& dir, const std::string& rel, const std::string& text);

// The headless driver from the build tree.
Path headless_binary();
// The same program linked into a folder of dir with nothing beside it: no
// sidecar engine or helper is found next to it.
Path lone_headless_binary(const TempDir& dir);

// Runs the driver in serve mode with these request lines on its input,
// its output going to a file; returns the reply lines parsed, in the order
// written, and the process result (out holds nothing).
struct ServeResult {
  process::Result process;
  std::vector<Json> replies;
};
ServeResult serve(const std::vector<std::string>& lines, const std::map<std::string, std::string>& env,
                  const TempDir& dir, const std::vector<std::string>& extra_args = {},
                  const std::optional<Path>& out_file = std::nullopt);

// The headless driver in serve mode, kept running for the life of the
// object, so that a test can reach what a command left running (a preview
// server). Replies are picked by id; every wait is bounded.
class LiveDriver {
 public:
  LiveDriver(const std::map<std::string, std::string>& env, const TempDir& dir,
             const std::vector<std::string>& extra_args = {}, const Path& program = headless_binary());
  ~LiveDriver();
  LiveDriver(const LiveDriver&) = delete;
  LiveDriver& operator=(const LiveDriver&) = delete;

  // The reply line of one request: {"id", "value"} or {"id", "error"};
  // null when the driver gave none within a minute.
  Json call(const std::string& command, const Json& args = Json::object());
  // Its value, failing the test on an error reply.
  Json value(const std::string& command, const Json& args = Json::object());
  // Its error text, failing the test on a value.
  std::string error(const std::string& command, const Json& args = Json::object());
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int next_id_ = 1;
  std::string pending_;
};

// A request line for serve mode.
std::string request_line(const Json& id, const std::string& command, const Json& args);

}  // namespace mirn::desktop::testing
