/*
 * Checks the UDF store against a temporary vault. It covers which digests may name a processed
 * folder, and that write_udf lays keys out in a fixed order and load_udf reads the same document
 * back. It also covers which stored bodies and in-memory documents are refused and with which
 * message, and how pages_text joins page texts. The fixture creates project "p" before each file
 * test. Its put helper writes raw bytes under processed/<sha>/udf.json, so the reader sees bodies
 * that no writer would produce.
 */
#include "docpipe/udf.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/testing/harness.h"

namespace mirn::docpipe {
namespace {

using testing::failure_of;
using testing::keys_of;
using testing::TempVault;

// Sixty-four lower-case hex digits is the one hash shape that passes the digest check, so every
// file test writes into a real processed folder.
const std::string kUdfSha(64, 'a');

struct UdfFiles : ::testing::Test {
  void SetUp() override { vault.create_project("p"); }
  Project project() const { return vault.handle().project("p"); }
  // Bypasses write_udf so that malformed bodies reach load_udf; each call overwrites the previous
  // body at the same path.
  void put(const std::string& sha, const std::string& body) const {
    vault.dir().write("p/processed/" + sha + "/udf.json", body);
  }
  TempVault vault;
};

TEST(SourceDigest, OnlyHexDigestsAndMissingNamesNameAFolder) {
  // After the "missing:" prefix an empty name or ".." still passes; only "/", "\" and NUL are
  // refused there.
  for (const std::string& ok :
       {kUdfSha, std::string("missing:scan.png"), std::string("missing:.."), std::string("missing:")}) {
    EXPECT_EQ(check_source_digest(ok), ok);
  }
  // Messages quote the digest as a literal, so a backslash shows doubled and NUL as an escape;
  // upper-case hex and 63 digits fail on shape alone.
  const struct {
    std::string digest, message;
  } refused[] = {
      {std::string(64, 'A'),
       "invalid source digest: 'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA'"},
      {std::string(63, 'a'), "invalid source digest: '" + std::string(63, 'a') + "'"},
      {"", "invalid source digest: ''"},
      {"..", "invalid source digest: '..'"},
      {"missing:a/b", "invalid source digest: 'missing:a/b'"},
      {"missing:a\\b", "invalid source digest: 'missing:a\\\\b'"},
      {std::string("missing:a\0b", 11), "invalid source digest: 'missing:a\\x00b'"},
      {"../../etc", "invalid source digest: '../../etc'"},
  };
  for (const auto& c : refused) EXPECT_EQ(failure_of([&] { check_source_digest(c.digest); }), c.message);
}

TEST_F(UdfFiles, WrittenWholeInTheFileOrderAndReadBack) {
  Udf udf = build_udf("p", kUdfSha, "/in/scan.jpg",
                      {make_page("p0", "Nato a Milano \u00e8", "ok", "sibling_txt"),
                       make_page("p1", "", "failed", std::nullopt, "empty file")});
  const auto path = write_udf(project(), udf);
  EXPECT_EQ(path, vault.project("p") / "processed" / kUdfSha / "udf.json");
  const std::string bytes = testing::read_file(path);
  // The non-ASCII vowel is stored as an escape, so the vowel itself is not written raw, and the
  // file ends in a newline.
  EXPECT_NE(bytes.find("\\u00e8"), std::string::npos);
  EXPECT_EQ(bytes.back(), '\n');
  const Json json = Json::parse(bytes);
  // Key order follows the field order of the structs, not alphabetical order, and absent optionals
  // are still written, as null, as the ocr_provider check shows.
  EXPECT_EQ(keys_of(json),
            (std::vector<std::string>{"schema_version", "source_sha256", "source_path", "project_id", "pages"}));
  EXPECT_EQ(keys_of(json["pages"][0]),
            (std::vector<std::string>{"page_id", "text", "regions", "status", "ocr_provider", "error"}));
  EXPECT_EQ(json["pages"][1]["ocr_provider"], nullptr);
  const Udf back = load_udf(project(), kUdfSha);
  // Comparing the two to_json results checks the round trip without needing equality on Udf or
  // Page.
  EXPECT_EQ(back.to_json(), udf.to_json());
}

TEST_F(UdfFiles, RefusedDocuments) {
  const struct {
    std::string body, message;
  } cases[] = {
      {R"({"schema_version": 2, "source_sha256": "x", "pages": []})", "unsupported UDF schema_version: 2"},
      {R"({"source_sha256": "x", "pages": []})", "unsupported UDF schema_version: 0"},
      {R"({"schema_version": "1", "source_sha256": "x"})", "unsupported UDF schema_version: 1"},
      {R"({"schema_version": 1, "pages": []})", "udf missing source_sha256"},
      {R"({"schema_version": 1, "source_sha256": "x", "pages": [{"status": "done"}]})", "invalid page status: 'done'"},
      {R"({"schema_version": 1, "source_sha256": "x", "pages": [{}]})", "invalid page status: None"},
      {R"({"schema_version": 1, "source_sha256": "x", "pages": [3]})", "udf page must be an object"},
      {R"({"schema_version": 1, "source_sha256": "x", "pages": {}})", "udf pages must be a list"},
      {"[1]", "udf must be an object"},
  };
  for (const auto& c : cases) {
    put(kUdfSha, c.body);
    EXPECT_EQ(failure_of([&] { load_udf(project(), kUdfSha); }), c.message) << c.body;
  }
  // Malformed JSON only has to fail; its message comes from the parser and is not pinned.
  put(kUdfSha, "{not json");
  EXPECT_NE(failure_of([&] { load_udf(project(), kUdfSha); }), "<no failure>");
  const std::string other(64, 'b');
  EXPECT_EQ(failure_of([&] { load_udf(project(), other); }),
            "udf not found: " + (vault.project("p") / "processed" / other / "udf.json").string());
  // The digest check comes before any path is built, so a climbing digest never reaches the
  // filesystem.
  EXPECT_EQ(failure_of([&] { load_udf(project(), "../p"); }), "invalid source digest: '../p'");
}

TEST_F(UdfFiles, WriterRefusesWhatNoReaderAccepts) {
  Udf udf = build_udf("p", kUdfSha, "x", {});
  udf.schema_version = 3;
  EXPECT_EQ(failure_of([&] { write_udf(project(), udf); }), "unsupported UDF schema_version: 3");
  udf.schema_version = 1;
  udf.source_sha256.clear();
  EXPECT_EQ(failure_of([&] { write_udf(project(), udf); }), "udf missing source_sha256");
  udf.source_sha256 = "x/../../y";
  EXPECT_EQ(failure_of([&] { write_udf(project(), udf); }), "invalid source digest: 'x/../../y'");
  EXPECT_EQ(failure_of([&] { make_page("p0", "", "done"); }), "invalid page status: 'done'");
  // None of the refused writes may create the processed folder, so every check runs before udf_dir
  // creates anything.
  EXPECT_FALSE(std::filesystem::exists(vault.project("p") / "processed"));
  // udf_dir needs an existing project and refuses one the vault lacks.
  EXPECT_EQ(failure_of([&] { udf_dir(vault.handle().project("nope"), kUdfSha); }), "project not found: nope");
}

TEST(PagesText, FailedPagesAndBlankTextsAreLeftOut) {
  const Udf udf = build_udf("p", kUdfSha, "x",
                            {make_page("p0", "lost text", "failed"), make_page("p1", "  x \n", "empty"),
                             make_page("p2", "   "), make_page("p3", "\tsecond\n")});
  // Traced: p0 failed, so its text is dropped although non-empty; p1 is "empty" yet its stripped
  // "x" is kept; p2 strips to nothing and is left out; p3 strips to "second"; the two are joined
  // by one newline.
  EXPECT_EQ(pages_text(udf), "x\nsecond");
  // No pages give an empty string, not a lone newline.
  EXPECT_EQ(pages_text(build_udf("p", kUdfSha, "x", {})), "");
}

}  // namespace
}  // namespace mirn::docpipe
