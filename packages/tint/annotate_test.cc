/*
 * Tests needle matching, runner-document parsing, mode selection and memory probing, all without a
 * real runner. ScopedEnv sets or clears a variable for one scope. TempDir holds fake meminfo files
 * and a fake vm_stat script that is reached through PATH. Live mode is detected by the "not a
 * directory" error from a missing home folder rather than by starting Java.
 */
#include "tint/annotate.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/literal.h"
#include "common/testing/harness.h"

namespace mirn::tint {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

Json parsed(std::string_view text) { return json::parse(text); }

TEST(ParseTintJson, GroupsRunsOfOneLabelWithinASentence) {
  EXPECT_EQ(parse_tint_json(parsed(SYNTHETIC_TINT_JSON)),
            (std::vector<TintEntity>{{"Sellia", "LOC", 2, 8}, {"Giuseppe Rossi", "PER", 20, 34}}));

  // Covers a missing end offset, an originalText fallback, string and fractional offsets, an empty
  // word that splits LOC runs, and a token with no offsets. The second sentence has a token with
  // no ner, which counts as O, and the third has no tokens at all.
  const Json doc = parsed(R"({"sentences": [
    {"tokens": [
      {"word": "Anna", "ner": "PER", "characterOffsetBegin": 0, "characterOffsetEnd": 4},
      {"word": "Bruno", "ner": "PER", "characterOffsetBegin": 5},
      {"word": "e", "ner": "O", "characterOffsetBegin": 11, "characterOffsetEnd": 12},
      {"originalText": "Carla", "ner": "PER", "characterOffsetBegin": "13", "characterOffsetEnd": 18.9},
      {"word": "", "ner": "LOC", "characterOffsetBegin": 19, "characterOffsetEnd": 20},
      {"word": "Bari", "ner": "LOC", "characterOffsetBegin": 21, "characterOffsetEnd": "+25"},
      {"word": "1890", "ner": "DATE"}
    ]},
    {"tokens": [{"word": "Roma", "ner": "LOC", "characterOffsetBegin": 0, "characterOffsetEnd": 4},
                {"word": "x"}]},
    {"index": 2}
  ]})");
  // "Bari" starts a new entity because the empty-word LOC token before it closed nothing open and
  // opened nothing. "+25" parses to 25.
  EXPECT_EQ(parse_tint_json(doc), (std::vector<TintEntity>{
                                      {"Anna Bruno", "PER", 0, 4},
                                      {"Carla", "PER", 13, 18},
                                      {"Bari", "LOC", 21, 25},
                                      {"1890", "DATE", std::nullopt, std::nullopt},
                                      {"Roma", "LOC", 0, 4},
                                  }));
  EXPECT_TRUE(parse_tint_json(parsed("{}")).empty());
}

TEST(ParseTintJson, RefusesOffsetsThatAreNoNumbersAndDocumentsThatAreNoObjects) {
  // Each value reaches offset_of and is refused with its JSON literal quoted.
  for (const char* offset : {R"("12a")", R"("")", "true", R"([1])", R"(" 1")"}) {
    const Json doc = parsed(std::string(R"({"sentences": [{"tokens": [{"word": "Bari", "ner": "LOC", )") +
                            R"("characterOffsetBegin": )" + offset + "}]}]}");
    EXPECT_EQ(testing::failure_of([&] { parse_tint_json(doc); }),
              "invalid character offset in Tint output: " + literal(json::parse(offset)))
        << offset;
  }
  // An array document is refused as a RootError.
  EXPECT_THROW(parse_tint_json(parsed("[]")), RootError);
}

TEST(Annotate, NeedlesInTheirOrderAtTheirFirstOccurrence) {
  const ScopedEnv no_home(ENV_TINT_HOME, std::nullopt);
  const struct {
    std::string text;
    std::vector<TintEntity> entities;
  } cases[] = {
      {"Nato a Milano il 3 marzo 1890", {{"Milano", "LOC", 7, 13}, {"marzo", "DATE", 19, 24}}},
      {"Marco Rossi, poi Marco Rossi", {{"Marco Rossi", "PER", 0, 11}}},
      {"  \u00e8 nata a Sellia  ", {{"Sellia", "LOC", 9, 15}}},       // offsets of the trimmed text, in characters
      {"e\u0300 Milano", {{"Milano", "LOC", 3, 9}}},                  // a decomposed accent is two characters
      {"\u6797 Giuseppe Rossi", {{"Giuseppe Rossi", "PER", 2, 16}}},  // non-Latin
      {"milano MARZO", {}},                                           // case matters
  };
  for (const auto& c : cases) {
    const TintResult r = annotate(c.text, std::nullopt, std::nullopt);
    EXPECT_EQ(r.mode, "mock");
    EXPECT_EQ(r.entities, c.entities) << c.text;
  }
  EXPECT_EQ(testing::failure_of([] { annotate(" \t\n", "mock", std::nullopt); }), "text must be non-empty");
}

TEST(Annotate, AutomaticModeFromTheInstallFolderTheForceWordAndMemory) {
  TempDir dir;
  const auto meminfo = [&](const std::string& available) {
    return dir.write("meminfo", "MemTotal: 99999999 kB\nMemAvailable: " + available + " kB\n");
  };
  const ScopedEnv no_force(ENV_TINT_FORCE, std::nullopt);
  {
    // The tint_home argument plays no part in the choice.
    const ScopedEnv no_home(ENV_TINT_HOME, std::nullopt);
    EXPECT_EQ(annotate("Milano", std::nullopt, dir.path().string()).mode, "mock");
  }
  // Home points at a missing folder, so any live choice throws a recognisable error.
  const ScopedEnv home(ENV_TINT_HOME, (dir.path() / "missing").string());
  // With PATH limited to the temp folder there is no vm_stat, so a missing meminfo file means
  // unknown memory.
  const ScopedEnv no_vm_stat("PATH", dir.path().string());
  {
    const TintResult r = annotate("Milano", std::nullopt, std::nullopt, {.meminfo = dir.path() / "none"});
    EXPECT_EQ(r.mode, "skipped");
    EXPECT_EQ(r.skipped_reason, "free RAM unknown; set MIRN_TINT_FORCE=1 to run live Tint");
    EXPECT_EQ(r.entities, (std::vector<TintEntity>{{"Milano", "LOC", 0, 6}}));
  }
  {
    // 1048575 kB / 1024 truncates to 1023 MiB.
    const TintResult r = annotate("Milano", std::nullopt, std::nullopt, {.meminfo = meminfo("1048575")});
    EXPECT_EQ(r.skipped_reason, "insufficient free RAM (1023 MiB < 4096); set MIRN_TINT_FORCE=1 to override");
  }
  // Enough memory, or a force word, means live: here the missing folder says so.
  for (const auto& [force, free_kib] : {std::pair{"", "4194304"}, std::pair{" On ", "1"}, std::pair{"TRUE", "1"}}) {
    const ScopedEnv f(ENV_TINT_FORCE, std::string(force));
    const char* available = free_kib;  // clang before 16 cannot capture a structured binding
    EXPECT_EQ(
        testing::failure_of([&] { annotate("Milano", std::nullopt, std::nullopt, {.meminfo = meminfo(available)}); }),
        "Tint home is not a directory: " + (dir.path() / "missing").string())
        << force;
  }
  // "2" is not a force word, so 1 kB leads to skipped.
  const ScopedEnv f(ENV_TINT_FORCE, "2");
  EXPECT_EQ(annotate("Milano", std::nullopt, std::nullopt, {.meminfo = meminfo("1")}).mode, "skipped");
}

TEST(FreeRam, FromMeminfoElseVmStatElseUnknown) {
  TempDir dir;
  // The temp folder comes first on PATH, so a fake vm_stat written there shadows any system one.
  const ScopedEnv path("PATH", dir.path().string() + ":/usr/bin:/bin");
  EXPECT_EQ(free_ram_mb(dir.write("a", "MemAvailable:    2097152 kB\n")), 2048);
  EXPECT_EQ(free_ram_mb(dir.write("b", "MemAvailable: lots kB\n")), std::nullopt);
  EXPECT_EQ(free_ram_mb(dir.path() / "none"), std::nullopt);  // no vm_stat either

  const auto vm_stat = [&](const std::string& body) {
    const std::filesystem::path p = dir.write("vm_stat", "#!/bin/sh\n" + body);
    ::chmod(p.c_str(), 0755);
  };
  // (65536 + 64) × 16384 / 1048576 = 1025 MiB.
  vm_stat(
      "echo 'Mach Virtual Memory Statistics: (page size of 16384 bytes)'\n"
      "echo 'Pages free:                               65536.'\n"
      "echo 'Pages inactive:                           64.'\n");
  EXPECT_EQ(free_ram_mb(dir.path() / "none"), 1025);
  // 512 × 4096 / 1048576 = 2 MiB.
  vm_stat("echo 'Pages free: 512.'\n");  // page size 4096, no inactive line
  EXPECT_EQ(free_ram_mb(dir.path() / "none"), 2);
  vm_stat("echo 'Pages free: many.'\n");  // a count that is no number: unknown, not a failure
  EXPECT_EQ(free_ram_mb(dir.path() / "none"), std::nullopt);
  // A nonzero exit makes memory unknown, even with a readable count.
  vm_stat("echo 'Pages free: 512.'; exit 1\n");
  EXPECT_EQ(free_ram_mb(dir.path() / "none"), std::nullopt);
}

}  // namespace
}  // namespace mirn::tint
