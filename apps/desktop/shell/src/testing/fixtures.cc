#include "testing/fixtures.h"

#include <gtest/gtest.h>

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

std::string request_line(const Json& id, const std::string& command, const Json& args) {
  Json line = Json::object();
  line["id"] = id;
  line["command"] = command;
  line["args"] = args;
  return json::compact_raw(line);
}

}  // namespace mirn::desktop::testing
