/*
 * Pins down two things: the shapes that normalize_stdout gives the engine's output, and what
 * enrich_pipeline_run_data adds to a pipeline.run reply. The first test runs texts through
 * normalize_stdout and compares the compact JSON. The fixture tests build a temporary vault
 * holding a project p1 and write structure files under p1/processed/<id>. They then pass
 * normalize_stdout's result, together with a request, into the enrichment.
 */
#include "ipc/normalize.h"

#include <gtest/gtest.h>

#include "testing/fixtures.h"

namespace mirn::desktop {
namespace {

TEST(NormalizeStdout, ShapesOfTheOutput) {
  struct Case {
    std::string out, data;
  };
  // Blank output gives {} and output that is wholly JSON is parsed. Other text gives path, raw or
  // both. In the "stored a.txt" case the path sits on the second line and is not taken. A bare
  // "c:" counts as no path.
  const Case cases[] = {
      {" \n\t ", "{}"},
      {"null", "null"},
      {"42\n", "42"},
      {"[1, \"a\"]", "[1,\"a\"]"},
      {"  {\"b\": 1}\n", "{\"b\":1}"},
      {"/v/p1\n", "{\"path\":\"/v/p1\"}"},
      {"rel/MirnVault/p1", "{\"path\":\"rel/MirnVault/p1\"}"},
      {"C:\\v\\p1", "{\"path\":\"C:\\\\v\\\\p1\"}"},
      {"c:", "{\"raw\":\"c:\"}"},
      {"/v/share/dist\nMode: family\nPrivacy assert: OK\n",
       "{\"path\":\"/v/share/dist\",\"raw\":\"/v/share/dist\\nMode: family\\nPrivacy assert: OK\"}"},
      {"stored a.txt\n/v/raw/x\n", "{\"raw\":\"stored a.txt\\n/v/raw/x\"}"},
      {"rel/share/dist", "{\"path\":\"rel/share/dist\",\"raw\":\"rel/share/dist\"}"},
      {"/v/x\r\nmore", "{\"path\":\"/v/x\",\"raw\":\"/v/x\\r\\nmore\"}"},
      {"ok: 3 events\n", "{\"raw\":\"ok: 3 events\"}"},
      {"\xc2\xa0 12345678901234567890123 \xe3\x80\x80", "12345678901234567890123"},
  };
  // Comparing compact text also checks two things: the 23-digit number keeps every digit, and the
  // non-ASCII blanks around it are trimmed.
  for (const Case& c : cases) EXPECT_EQ(json::compact_raw(normalize_stdout(c.out)), c.data) << c.out;
}

// The temporary folder stands as the vault, and every request names project p1 with the folder as
// its vault path.
class Enrichment : public ::testing::Test {
 protected:
  testing::TempDir dir;
  Context ctx = testing::test_context(dir);
  // 64 characters, the length of a SHA-256 hex digest, so it passes as a document id.
  const std::string sha = std::string(64, 'b');
  MirnRequest request(const std::string& args) {
    return MirnRequest{"pipeline.run", "p1", json::parse(args), dir.path().native()};
  }
  void structure(const std::string& id, const std::string& text) {
    dir.write("p1/processed/" + id + "/structure.json", text);
  }
};

// The JSON after the summary line is recovered. Non-empty engine reads come back unchanged. An
// empty reads list is filled from the structure files of the completed ids.
TEST_F(Enrichment, EngineReadsWinAndMissingOnesAreComputed) {
  const std::string engine_json = R"({"job_id": "j", "completed": [")" + sha + R"("], "reads": [{"x": 1}]})";
  const Json own =
      enrich_pipeline_run_data(normalize_stdout("pipeline job=j status=completed\n" + engine_json), request("{}"), ctx);
  EXPECT_EQ(own, json::parse(engine_json));

  structure(sha, R"({"entities": [{"t": "Rossi"}], "transcript_excerpt": "Atto di nascita di Mario Rossi"})");
  const std::string without = R"({"job_id": "j", "completed": [")" + sha + R"(", "short"], "reads": []})";
  const Json computed = enrich_pipeline_run_data(normalize_stdout("pipeline job=j\n" + without), request("{}"), ctx);
  // The 64-character id gets a read and "short" in completed gets none.
  ASSERT_EQ(computed["reads"].size(), 1u);
  // A found structure file gives status ok for both extract and structure. Its entities and
  // excerpt are copied, and the id is echoed as source_sha256.
  EXPECT_EQ(computed["reads"][0], json::parse(R"({"entities": [{"t": "Rossi"}], "extract_status": "ok",
      "ocr_weak": false, "source_sha256": ")" +
                                              sha + R"(", "structure_status": "ok",
      "transcript_excerpt": "Atto di nascita di Mario Rossi"})"));
}

// Output without engine JSON: the ids come from the request's shas or from the stems of its image
// paths.
TEST_F(Enrichment, IdsFromTheRequestAndWeakReadings) {
  const Json out = normalize_stdout("pipeline job=j status=failed");
  Json data = enrich_pipeline_run_data(out, request(R"({"shas": ["short", 5]})"), ctx);
  ASSERT_EQ(data["reads"].size(), 1u);
  // The non-string 5 yields nothing. "short" has no structure file, so its one read is missing and
  // weak.
  EXPECT_EQ(data["reads"][0]["structure_status"], "missing");
  EXPECT_EQ(data["reads"][0]["ocr_weak"], true);
  // The plain summary line survives as raw beside the added reads.
  EXPECT_EQ(data["raw"], "pipeline job=j status=failed");

  std::string long_excerpt;
  for (int i = 0; i < 600; ++i) long_excerpt += "\xc3\xa8";
  structure(sha, R"({"transcript_excerpt": ")" + long_excerpt + R"("})");
  const std::string other(64, 'c');
  structure(other, R"({"transcript_excerpt": "THIS IS SYNTHETIC TEXT", "entities": "no"})");
  data = enrich_pipeline_run_data(
      out, request(R"({"images": ["/x/)" + sha + R"(.png", "/x/short.png", "/y/)" + other + R"(.tar.jpg"]})"), ctx);
  ASSERT_EQ(data["reads"].size(), 1u);  // the third stem keeps ".tar"
  // 600 two-byte characters are 1200 bytes, and the excerpt is cut to 1000 bytes, which is 500
  // characters.
  EXPECT_EQ(data["reads"][0]["transcript_excerpt"].get<std::string>().size(), 1000u);
  EXPECT_EQ(data["reads"][0]["ocr_weak"], false);
  data = enrich_pipeline_run_data(out, request(R"({"shas": [")" + other + R"("]})"), ctx);
  // The other document's text reads as weak, and its non-array entities become [].
  EXPECT_EQ(data["reads"][0]["ocr_weak"], true);
  EXPECT_EQ(data["reads"][0]["entities"], Json::array());
  structure(other, "{broken");
  data = enrich_pipeline_run_data(out, request(R"({"shas": [")" + other + R"("]})"), ctx);
  // An unparsable structure file still reports ok for structure, but the reading is weak.
  EXPECT_EQ(data["reads"][0]["structure_status"], "ok");
  EXPECT_EQ(data["reads"][0]["ocr_weak"], true);
}

// Nothing to add means the data comes back exactly as given.
TEST_F(Enrichment, NothingToAddLeavesTheDataAlone) {
  const Json out = normalize_stdout("pipeline job=j\n{\"completed\": []}");
  EXPECT_EQ(enrich_pipeline_run_data(out, request("{}"), ctx), json::parse(R"({"completed": []})"));
  MirnRequest in_args = request(R"({"shas": ["abc"], "projectId": "p1"})");
  // A projectId inside args does not stand in for the request's own project id, so no reads are
  // added.
  in_args.project_id.reset();
  EXPECT_FALSE(enrich_pipeline_run_data(out, in_args, ctx).contains("reads"));
  // A non-object value passes through untouched.
  EXPECT_EQ(enrich_pipeline_run_data(Json(42), request("{}"), ctx), Json(42));
}

}  // namespace
}  // namespace mirn::desktop
