#include "testing/fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/ids.h"

namespace mirn::desktop::testing {
namespace {

std::string read_or_empty(const Path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\0', start);
    out.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace

Context test_context(const TempDir& dir) {
  Context ctx;
  std::filesystem::create_directories(dir.path() / "home");
  ctx.env = {{"PATH", "/usr/bin:/bin"}, {"HOME", (dir.path() / "home").native()}};
  ctx.cwd = dir.path();
  ctx.temp_dir = dir.path();
  ctx.monotonic_now = [] { return std::chrono::steady_clock::now(); };
  ctx.system_now = [] {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
  ctx.uuid4 = [] { return ids::uuid4(); };
  return ctx;
}

Path write_executable(const TempDir& dir, const std::string& rel, const std::string& text) {
  const Path path = dir.write(rel, text);
  std::filesystem::permissions(path, std::filesystem::perms(0755));
  return path;
}

FakeEngine::FakeEngine(const TempDir& dir, const std::string& body, const std::string& name) {
  record_ = dir.path() / ("rec-" + name);
  std::filesystem::create_directories(record_);
  program_ = write_executable(dir, "fake/" + name,
                              "#!/bin/bash\n"
                              "rec='" +
                                  record_.native() +
                                  "'\n"
                                  "printf '%s\\0' \"$@\" > \"$rec/argv\"\n"
                                  "pwd > \"$rec/cwd\"\n"
                                  "env -0 | grep -z '^MIRN_' > \"$rec/env\"\n"
                                  "echo run >> \"$rec/runs\"\n"
                                  "record_stdin() { cat > \"$rec/stdin\"; }\n" +
                                  body + "\n");
}

int FakeEngine::runs() const {
  const std::string text = read_or_empty(record_ / "runs");
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

std::vector<std::string> FakeEngine::argv() const { return split_nul(read_or_empty(record_ / "argv")); }

std::string FakeEngine::cwd() const {
  std::string text = read_or_empty(record_ / "cwd");
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::map<std::string, std::string> FakeEngine::env() const {
  std::map<std::string, std::string> out;
  for (const std::string& entry : split_nul(read_or_empty(record_ / "env"))) {
    const auto eq = entry.find('=');
    if (eq != std::string::npos) out[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return out;
}

std::string FakeEngine::stdin_text() const { return read_or_empty(record_ / "stdin"); }

Path headless_binary() { return MIRN_DESKTOP_HEADLESS_PATH; }

ServeResult serve(const std::vector<std::string>& lines, const std::map<std::string, std::string>& env,
                  const TempDir& dir, const std::vector<std::string>& extra_args, const std::optional<Path>& out_file) {
  const Path out = out_file ? *out_file : dir.path() / ("serve-" + ids::uuid4_hex() + ".jsonl");
  process::Options options;
  options.argv = {"/bin/bash",
                  "-c",
                  "out=$1; shift; exec \"$@\" > \"$out\"",
                  "serve",
                  out.native(),
                  headless_binary().native(),
                  "--dev-checkout",
                  ""};
  options.argv.insert(options.argv.end(), extra_args.begin(), extra_args.end());
  std::vector<std::string> environment;
  for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
  options.environment = environment;
  for (const std::string& line : lines) options.stdin_data += line + "\n";
  options.timeout_seconds = 120;
  options.cwd = dir.path();
  ServeResult result;
  result.process = process::run(options);
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) {
    Json value;
    std::string error;
    EXPECT_TRUE(json::try_parse(line, &value, &error)) << line << ": " << error;
    result.replies.push_back(std::move(value));
  }
  return result;
}

Path lone_headless_binary(const TempDir& dir) {
  const Path lone = dir.path() / "lone" / headless_binary().filename();
  std::filesystem::create_directories(lone.parent_path());
  std::error_code ec;
  std::filesystem::create_hard_link(headless_binary(), lone, ec);
  if (ec) std::filesystem::copy_file(headless_binary(), lone);
  return lone;
}

LiveDriver::LiveDriver(const std::map<std::string, std::string>& env, const TempDir& dir,
                       const std::vector<std::string>& extra_args, const Path& program) {
  // A driver that died must fail the test, not end it.
  std::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipes for the driver";
    return;
  }
  std::vector<std::string> argv = {program.native(), "--dev-checkout", ""};
  argv.insert(argv.end(), extra_args.begin(), extra_args.end());
  std::vector<std::string> envp;
  for (const auto& [name, value] : env) envp.push_back(name + "=" + value);
  std::vector<char*> c_argv, c_envp;
  for (std::string& a : argv) c_argv.push_back(a.data());
  for (std::string& e : envp) c_envp.push_back(e.data());
  c_argv.push_back(nullptr);
  c_envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, c_argv.data(), c_envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  in_ = in[1];
  out_ = out[0];
  if (rc != 0) {
    ADD_FAILURE() << "cannot start the driver: " << std::strerror(rc);
    return;
  }
  pid_ = pid;
}

LiveDriver::~LiveDriver() {
  if (in_ >= 0) ::close(in_);
  if (pid_ > 0) {
    // Its input is closed: it answers what is pending and ends.
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
}

Json LiveDriver::call(const std::string& command, const Json& args) {
  const int id = next_id_++;
  const std::string line = request_line(id, command, args) + "\n";
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t w = ::write(in_, rest.data(), rest.size());
    if (w <= 0) {
      ADD_FAILURE() << "cannot write to the driver";
      return nullptr;
    }
    rest.remove_prefix(static_cast<std::size_t>(w));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    for (std::size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
      Json reply = json::parse(pending_.substr(0, nl));
      pending_.erase(0, nl + 1);
      if (reply["id"] == id) return reply;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{out_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[65536];
    const ssize_t r = ::read(out_, buf, sizeof buf);
    if (r <= 0) break;
    pending_.append(buf, static_cast<std::size_t>(r));
  }
  ADD_FAILURE() << "no reply from the driver to " << command;
  return nullptr;
}

Json LiveDriver::value(const std::string& command, const Json& args) {
  Json reply = call(command, args);
  EXPECT_TRUE(reply.contains("value")) << command << " " << reply;
  return reply.contains("value") ? reply["value"] : Json(nullptr);
}

std::string LiveDriver::error(const std::string& command, const Json& args) {
  Json reply = call(command, args);
  EXPECT_TRUE(reply.contains("error")) << command << " " << reply;
  return reply.contains("error") && reply["error"].is_string() ? reply["error"].get<std::string>() : "";
}

std::string request_line(const Json& id, const std::string& command, const Json& args) {
  Json line = Json::object();
  line["id"] = id;
  line["command"] = command;
  line["args"] = args;
  return json::compact_raw(line);
}

}  // namespace mirn::desktop::testing
