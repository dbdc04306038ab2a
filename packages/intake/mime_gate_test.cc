/*
 * Tests the gate end to end through the "intake add" command in three modes, and calls the switch
 * and the missing-path handling directly. One table lists each file with the label under which
 * classifier mode and fallback mode must refuse it. run_table stores every file in a fresh project
 * and checks exit status, output, message, and whether the content appears under raw/.
 */
#include "intake/mime_gate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/hash.h"
#include "common/testing/harness.h"
#include "intake/kind.h"

namespace mirn::intake {
namespace {

using namespace std::string_literals;
using testing::RunOptions;
using testing::RunResult;

struct GateCase {
  std::string what;
  std::string name;
  std::string bytes;
  std::string classifier_refuses_as;  // empty: stored
  std::string fallback_refuses_as;    // empty: stored
};

std::string bytes(std::initializer_list<unsigned char> b) { return std::string(b.begin(), b.end()); }
// Zero-fills the head up to size, or cuts it to size when it is longer.
std::string padded(std::string head, std::size_t size) {
  head.resize(size, '\0');
  return head;
}

const std::vector<GateCase>& gate_cases() {
  // Rows with a fallback label start with a signature in kSignatures; "M" alone is too short for
  // the two-byte "MZ". Archives, scripts and bytecode have no signature, so only the classifier
  // refuses them. The Java row is refused in both modes, as "java" by the classifier and as
  // "macho" by the fallback, because its first bytes are the same.
  static const std::vector<GateCase> cases = {
      {"Windows program named as a picture", "photo.png", padded("MZ\x90\0\x03\0\0\0\x04\0\0\0\xff\xff\0\0\xb8"s, 26),
       "pebin", "pebin"},
      {"the two bytes MZ alone", "photo.png", "MZ", "pebin", "pebin"},
      {"MZ before plain text", "letter.txt", "MZ hello, this is a letter\n", "pebin", "pebin"},
      {"one byte M", "m.txt", "M", "", ""},
      {"empty file", "empty.txt", "", "", ""},
      {"Linux program", "scan.jpg",
       padded(bytes({0x7f, 'E', 'L', 'F', 2, 1,    1,    0, 0, 0, 0, 0, 0,    0, 0,    0, 2, 0, 0x3e, 0,
                     1,    0,   0,   0,   0, 0x10, 0x40, 0, 0, 0, 0, 0, 0x40, 0, 0,    0, 0, 0, 0,    0,
                     0,    0,   0,   0,   0, 0,    0,    0, 0, 0, 0, 0, 0x40, 0, 0x38, 0, 0, 0, 0x40, 0}),
              64),
       "elf", "elf"},
      {"truncated ELF header", "scan.jpg",
       padded("\x7f"
              "ELF\x02\x01\x01",
              16),
       "elf", "elf"},
      {"macOS program", "scan.tif", bytes({0xcf, 0xfa, 0xed, 0xfe, 7, 0, 0, 1, 3, 0, 0, 0, 2, 0, 0, 0}), "macho",
       "macho"},
      {"macOS universal program", "scan.tif", bytes({0xca, 0xfe, 0xba, 0xbe, 0, 0, 0, 2, 1, 0, 0, 7, 0, 0, 0, 3}),
       "macho", "macho"},
      {"Java class (same first bytes as a universal program)", "scan.tif",
       bytes({0xca, 0xfe, 0xba, 0xbe, 0, 0, 0, 0x34}), "java", "macho"},
      {"zip archive", "album.zip", padded("PK\x05\x06", 22), "zip", ""},
      {"gzip data", "notes.gz", bytes({0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "gzip", ""},
      {"xz data", "notes.xz", bytes({0xfd, '7', 'z', 'X', 'Z', 0, 0, 4, 0xe6, 0xd6, 0xb4, 0x46}), "xz", ""},
      {"7-zip archive", "a.7z", padded(bytes({'7', 'z', 0xbc, 0xaf, 0x27, 0x1c, 0, 4}), 16), "7zip", ""},
      {"RAR archive", "a.rar", bytes({'R', 'a', 'r', '!', 0x1a, 7, 1, 0}), "rar", ""},
      {"cabinet archive libmagic calls text/plain", "a.txt", padded("MSCF", 8), "cab", ""},
      {"Android dex libmagic calls octet-stream", "a.dat", padded("dex\n035", 8), "dex", ""},
      {"WebAssembly module", "a.dat", bytes({0, 'a', 's', 'm', 1, 0, 0, 0}), "wasm", ""},
      {"Python bytecode", "a.dat", bytes({0xa7, 0x0d, 0x0d, 0x0a, 0, 0, 0, 0, 0x94, 0xf2, 0x20, 0x6b, 4, 0, 0, 0}),
       "pythonbytecode", ""},
      {"shell script named as notes", "notes.txt", "#!/bin/sh\necho hi\n", "shellscript", ""},
      {"plain text", "notes.txt", "Nonno Giuseppe, born 1901 in Lucca\n", "", ""},
      {"Latin-1 text", "lettera.txt", "caff\xe8 e citt\xe0\n", "", ""},
      {"PNG image", "p.png", padded("\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, 33), "", ""},
      {"PDF document", "d.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n", "", ""},
      {"zeros a classifier cannot name", "blank.tif", std::string(64, '\0'), "", ""},
  };
  return cases;
}

enum class Mode { kClassifier, kFallback, kOff };

// Both variables are cleared first, so the environment the tests run in cannot change the mode.
RunOptions mode_env(Mode mode) {
  RunOptions options;
  options.env["MIRN_MIME_GATE"] = std::nullopt;
  options.env["MAGIC"] = std::nullopt;
  // libmagic reads its database from MAGIC: a missing one leaves the engine
  // without its classifier, as on a system that lacks it.
  if (mode == Mode::kFallback) options.env["MAGIC"] = "/nonexistent/magic.mgc";
  if (mode == Mode::kOff) options.env["MIRN_MIME_GATE"] = "off";
  return options;
}

void run_table(Mode mode) {
  testing::TempVault vault;
  vault.create_project("p");
  testing::TempDir files;
  // n gives each file its own directory, so rows with the same name, such as photo.png, do not
  // collide.
  int n = 0;
  for (const GateCase& c : gate_cases()) {
    SCOPED_TRACE(c.what);
    const auto src = files.write(std::to_string(n++) + "/" + c.name, c.bytes);
    const RunResult r = vault.run({"intake", "add", "--project", "p", src.string()}, mode_env(mode));
    // The stored content is named by the hex digest of its bytes plus the original extension.
    const auto blob = vault.project("p") / "raw" / (hash::sha256_hex(c.bytes) + file_extension(c.name));
    const std::string refused_as = mode == Mode::kOff          ? ""
                                   : mode == Mode::kClassifier ? c.classifier_refuses_as
                                                               : c.fallback_refuses_as;
    if (refused_as.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      // The 7 is the length of "stored ".
      EXPECT_EQ(r.out.substr(0, 7 + c.name.size()), "stored " + c.name);
      EXPECT_TRUE(std::filesystem::exists(blob));
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string head = "mime_gate: refused " + c.name + " as " + refused_as + " (";
    const std::string tail = ") \u2014 not safe for vault ingest\n";
    // In fallback mode only signature hits are refused, and sniff_path always gives them this MIME
    // type as detail.
    if (mode == Mode::kFallback) {
      EXPECT_EQ(r.err, head + "application/octet-stream" + tail);
    } else {
      // The classifier's detail varies, so only the fixed head and tail are compared.
      EXPECT_EQ(r.err.substr(0, head.size()), head) << r.err;
      EXPECT_TRUE(r.err.ends_with(tail)) << r.err;
    }
    // Refused files leave nothing in the vault.
    EXPECT_FALSE(std::filesystem::exists(blob)) << "a refused file is not stored";
  }
}

TEST(MimeGate, TheTableInClassifierMode) { run_table(Mode::kClassifier); }
TEST(MimeGate, TheTableInFallbackMode) { run_table(Mode::kFallback); }
TEST(MimeGate, TheTableWithTheGateOff) { run_table(Mode::kOff); }

// The table's own invariant: whatever the fallback refuses, the classifier must refuse as well, so
// a working classifier never lets more through.
TEST(MimeGate, NothingTheFallbackRefusesPassesTheClassifier) {
  for (const GateCase& c : gate_cases()) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(c.fallback_refuses_as.empty() || !c.classifier_refuses_as.empty());
  }
}

// Sets or removes one environment variable for the scope of a test.
class EnvVar {
 public:
  // The previous value is kept and restored on destruction; copying is deleted so that it is
  // restored only once.
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~EnvVar() { set(old_); }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  // setenv is called with overwrite set, so an existing value is replaced.
  void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

TEST(MimeGate, SwitchValues) {
  // An empty value keeps the gate on; " Off " and "FALSE" switch it off after stripping and
  // lowercasing.
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {std::nullopt, true}, {"", true},   {"1", true},   {"on", true},    {"yes", true},
      {" Off ", false},     {"0", false}, {"no", false}, {"FALSE", false}};
  // This path is never created, so sniff_path takes its not-a-file branch whenever the gate is on.
  const auto missing = std::filesystem::temp_directory_path() / "mirn-no-such-file" / "gone.png";
  for (const auto& [value, on] : cases) {
    SCOPED_TRACE(value.value_or("(unset)"));
    const EnvVar gate("MIRN_MIME_GATE", value);
    EXPECT_EQ(mime_gate_enabled(), on);
    EXPECT_EQ(mime_gate_status().mime_gate_on, on);
    EXPECT_EQ(sniff_path(fs::Env::posix(), missing).reason, on ? "not_a_file" : "mime_gate_disabled");
  }
}

TEST(MimeGate, AMissingPathIsRefusedUnlessTheGateIsOff) {
  const auto missing = std::filesystem::temp_directory_path() / "mirn-no-such-file" / "gone.png";
  {
    const EnvVar gate("MIRN_MIME_GATE", std::nullopt);
    try {
      assert_safe_for_ingest(fs::Env::posix(), missing);
      ADD_FAILURE() << "not refused";
    } catch (const InvalidValueError& e) {
      // An empty label becomes "unsafe", and the reason is used as the detail.
      EXPECT_STREQ(e.what(), "mime_gate: refused gone.png as unsafe (not_a_file) \u2014 not safe for vault ingest");
    }
  }
  const EnvVar gate("MIRN_MIME_GATE", "off");
  // With the gate off, the result comes back untouched: ok, with no classifier answer and no
  // score.
  EXPECT_EQ(assert_safe_for_htr(fs::Env::posix(), missing).to_json(), (Json{{"path", missing.string()},
                                                                            {"available", false},
                                                                            {"ok", true},
                                                                            {"label", ""},
                                                                            {"mime_type", ""},
                                                                            {"group", ""},
                                                                            {"score", nullptr},
                                                                            {"reason", "mime_gate_disabled"}}));
}

}  // namespace
}  // namespace mirn::intake
