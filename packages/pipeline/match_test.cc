/*
 * Tests match_one and the `pipeline match` command inside a temporary vault holding project "p".
 * The fixture writes gedcom/truth.ged and processed/<sha>/structure.json, runs the matcher, then
 * parses candidates.json back for checks. Together the tests pin the tie-break by tree order,
 * which entities become candidates, how a missing tree is handled, fresh ids on each run and error
 * texts. They also check that failed writes and refused trees leave the earlier file unchanged. A
 * last test runs every tree of an external GEDCOM suite against its own names.
 */
#include "pipeline/match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "common/errors.h"
#include "common/testing/fault_env.h"
#include "common/testing/harness.h"
#include "common/text.h"
#include "docpipe/candidates.h"
#include "docpipe/names.h"

namespace mirn::pipeline {
namespace {

using testing::failure_of;
using testing::keys_of;
using testing::TempVault;
namespace stdfs = std::filesystem;

// A digest of the right shape, so load_structure accepts it and looks for the folder.
const std::string kSha(64, 'd');

// Built for the tie-break: I1 and I2 both hold "rossi", so a span "Rossi" scores 100.0 against
// each and the earlier I1 wins. The bare "0 INDI" has no xref and I4 no NAME, so neither becomes a
// row; F1 is no INDI.
const char* const kTree =
    "0 HEAD\n1 CHAR UTF-8\n"
    "0 @I1@ INDI\n1 NAME Marco /Rossi/\n"
    "0 @I2@ INDI\n1 NAME Anna /Rossi/\n"
    "0 @I3@ INDI\n1 NAME Giuseppe /Verdi/\n"
    "0 INDI\n1 NAME Nobody /Without/\n"
    "0 @I4@ INDI\n1 SEX M\n"
    "0 @I5@ INDI\n1 NAME di /Della/\n"
    "0 @F1@ FAM\n1 HUSB @I1@\n"
    "0 TRLR\n";

// The matcher reads only kind and span; confidence and status just give the entity its usual
// shape.
Json entity(const std::string& kind, const Json& span) {
  return Json{{"kind", kind}, {"span", span}, {"confidence", "low"}, {"status", "PROVISIONAL"}};
}

struct Match : ::testing::Test {
  void SetUp() override { vault.create_project("p"); }
  Project project() const { return vault.handle().project("p"); }
  void tree(const std::string& text) const { vault.dir().write("p/gedcom/truth.ged", text); }
  // Writes the entities under "entities"; the sha defaults to kSha, the digest the tests pass to
  // match_one.
  void structure(const Json& entities, const std::string& sha = kSha) const {
    vault.dir().write("p/processed/" + sha + "/structure.json", Json{{"entities", entities}}.dump());
  }
  Json candidates(const std::string& sha = kSha) const {
    return Json::parse(testing::read_file(vault.project("p") / "processed" / sha / "candidates.json"));
  }
  TempVault vault;
};

// Three entities give review (Rossi, 100.0), review (Giuseppa Verdi, 92.86) and reject (Zzz), so
// the summary reads 3 candidates, 2 review, 1 reject.
TEST_F(Match, BestRowFirstInTreeOrderAndTheFileAsThePartWrites) {
  tree(kTree);
  structure(Json::array({entity("person_or_place", "Rossi"), entity("person_or_place", "Giuseppa Verdi"),
                         entity("person_or_place", "Zzz")}));
  const MatchSummary s = match_one(project(), kSha);
  EXPECT_EQ(s.to_json(), Json::parse(R"({"ok": true, "path": ")" +
                                     (vault.project("p") / "processed" / kSha / "candidates.json").string() +
                                     R"(", "source_sha256": ")" + kSha +
                                     R"(", "candidate_count": 3, "review_count": 2, "reject_count": 1,
                                     "auto_accept": false})"));
  const Json file = candidates();
  EXPECT_EQ(keys_of(file), (std::vector<std::string>{"schema_version", "project_id", "source_sha256", "created",
                                                     "review_min_score", "auto_accept", "candidates", "merge"}));
  EXPECT_TRUE(text::is_valid_utf8(file["created"].get<std::string>()));
  EXPECT_TRUE(file["created"].get<std::string>().ends_with("+00:00"));
  const std::string bytes = testing::read_file(s.path);
  // Checked on the raw bytes, since a parsed Json would compare 70 and 70.0 as equal and hide
  // whether the decimal point is written.
  EXPECT_NE(bytes.find("\"review_min_score\": 70.0"), std::string::npos);
  EXPECT_NE(bytes.find("\"score\": 100.0"), std::string::npos);

  const Json& rossi = file["candidates"][0];
  EXPECT_EQ(keys_of(rossi),
            (std::vector<std::string>{"candidate_id", "status", "band", "score", "span", "norm_span", "xref",
                                      "matched_name", "source_sha256", "page_id", "structure_kind", "citation"}));
  EXPECT_EQ(rossi["xref"], "@I1@");  // Anna scores 100.0 too, but comes later
  EXPECT_EQ(rossi["matched_name"], "Marco /Rossi/");
  EXPECT_EQ(rossi["band"], "review");
  EXPECT_EQ(rossi["score"], 100.0);
  EXPECT_EQ(rossi["citation"],
            Json::parse(R"({"source_sha256": ")" + kSha + R"(", "page_id": "p0", "span": "Rossi", "xref": "@I1@"})"));
  EXPECT_TRUE(rossi["candidate_id"].get<std::string>().starts_with("cand_"));
  // "cand_" is 5 characters plus the 10 drawn by short_id, hence 15.
  EXPECT_EQ(rossi["candidate_id"].get<std::string>().size(), 15u);
  // "Giuseppa Verdi" against "Giuseppe Verdi" differs in one letter; 92.86 is the ratio rounded to
  // two places, and I3 is the only row holding "verdi".
  EXPECT_EQ(file["candidates"][1]["score"], 92.86);
  EXPECT_EQ(file["candidates"][1]["xref"], "@I3@");
  EXPECT_EQ(file["candidates"][2]["band"], "reject");
}

// Of the ten entities only three survive: year, place_hint and placename fall to the kind test,
// the blank span to strip, the particles to normalisation, and 7 and the bare string have no text
// span. damaged_marker, the kindless one and the padded span are kept.
TEST_F(Match, OnlyNameLikeEntitiesAreMatched) {
  tree(kTree);
  structure(Json::array({
      entity("year", "1890"),
      entity("place_hint", "milano"),
      entity("placename", "Rossi"),
      entity("damaged_marker", "transcript has gap / illegible marker"),
      entity("person_or_place", "  "),
      entity("person_or_place", "di della, fu"),  // particles and punctuation only
      entity("person_or_place", 7),
      Json("Rossi"),
      Json{{"span", "Anna Rossi"}},  // no kind: matched
      entity("person_or_place", " Anna  Rossi "),
  }));
  const MatchSummary s = match_one(project(), kSha);
  EXPECT_EQ(s.candidate_count, 3u);
  const Json list = candidates()["candidates"];
  EXPECT_EQ(list[0]["structure_kind"], "damaged_marker");
  // The absent kind stays null in structure_kind instead of turning into "".
  EXPECT_EQ(list[1]["structure_kind"], nullptr);
  EXPECT_EQ(list[1]["xref"], "@I2@");
  EXPECT_EQ(list[2]["span"], " Anna  Rossi ");  // as stored
  EXPECT_EQ(list[2]["norm_span"], "anna rossi");
}

// Both cases leave no rows: first no tree file at all, then a tree whose only NAME, "/Di/",
// normalises to nothing.
TEST_F(Match, NoUsableTreeRejectsEverything) {
  const std::vector<std::string> trees = {"", "0 HEAD\n0 @I1@ INDI\n1 SEX F\n0 @I2@ INDI\n1 NAME /Di/\n0 TRLR\n"};
  for (const std::string& text : trees) {
    if (text.empty()) {
      // No tree has been written yet on the first pass, and stdfs::remove returns false on an
      // absent file without throwing.
      stdfs::remove(vault.project("p") / "gedcom" / "truth.ged");
    } else {
      tree(text);
    }
    structure(Json::array({entity("person_or_place", "Marco Rossi")}));
    const MatchSummary s = match_one(project(), kSha);
    EXPECT_EQ(s.reject_count, 1u);
    const Json c = candidates()["candidates"][0];
    EXPECT_EQ(c["band"], "reject");
    EXPECT_EQ(c["score"], 0.0);
    EXPECT_EQ(c["xref"], nullptr);
    EXPECT_EQ(c["matched_name"], nullptr);
    EXPECT_FALSE(c["citation"].contains("xref"));
  }
}

// A rerun rewrites candidates.json whole with new ids, so the first id is no longer found while
// the second still resolves to @I1@.
TEST_F(Match, MatchingAgainGivesNewIds) {
  tree(kTree);
  structure(Json::array({entity("person_or_place", "Rossi")}));
  match_one(project(), kSha);
  const std::string first = candidates()["candidates"][0]["candidate_id"];
  match_one(project(), kSha);
  const std::string second = candidates()["candidates"][0]["candidate_id"];
  EXPECT_NE(first, second);
  EXPECT_EQ(docpipe::get_candidate(project(), kSha, second).member("xref"), "@I1@");
  EXPECT_EQ(failure_of([&] { docpipe::get_candidate(project(), kSha, first); }), "candidate not found: " + first);
}

// An "entities" object gives zero candidates, not an error; a top-level array, an unknown digest
// and an unknown project each fail with their own text.
TEST_F(Match, StructureThatIsNoListOfEntities) {
  tree(kTree);
  vault.dir().write("p/processed/" + kSha + "/structure.json", R"({"entities": {"span": "Rossi"}})");
  EXPECT_EQ(match_one(project(), kSha).candidate_count, 0u);
  vault.dir().write("p/processed/" + kSha + "/structure.json", "[]");
  EXPECT_EQ(failure_of([&] { match_one(project(), kSha); }), "structure.json must be an object");
  EXPECT_EQ(failure_of([&] { match_one(project(), std::string(64, 'e')); }),
            "structure.json not found for sha " + std::string(64, 'e'));
  EXPECT_EQ(failure_of([&] { match_one(vault.handle().project("nope"), kSha); }), "project not found: nope");
}

// For each of create, write, sync and rename, failing its first call must make match_one fail yet
// leave the earlier candidates.json byte for byte as it was.
TEST_F(Match, AFailedWriteLeavesTheEarlierCandidates) {
  tree(kTree);
  structure(Json::array({entity("person_or_place", "Marco Rossi")}));
  match_one(project(), kSha);
  const stdfs::path path = vault.project("p") / "processed" / kSha / "candidates.json";
  const std::string before = testing::read_file(path);
  testing::FaultEnv faults;
  const Vault with_faults = vault.handle(faults);
  for (const auto op : {testing::FaultEnv::Op::kCreate, testing::FaultEnv::Op::kWrite, testing::FaultEnv::Op::kSync,
                        testing::FaultEnv::Op::kRename}) {
    faults.fail_nth(op, 1);
    EXPECT_NE(failure_of([&] { match_one(with_faults.project("p"), kSha); }), "<no failure>");
    // Resets the injected fault for this operation before the file is compared and the next
    // operation is tried.
    faults.fail_nth(op, 0);
    EXPECT_EQ(testing::read_file(path), before);
  }
}

// The command, black-box.
TEST_F(Match, Command) {
  tree(kTree);
  structure(Json::array({entity("person_or_place", "Marco Rossi"), entity("person_or_place", "Zzz")}));
  testing::RunResult r = vault.run({"pipeline", "match", "--project", "p", "--sha", kSha, "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = testing::lines_of(r.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "match sha=" + kSha + " candidates=2 review=1 reject=1");
  EXPECT_EQ(Json::parse(r.out.substr(r.out.find('\n') + 1))["auto_accept"], false);
  r = vault.run({"pipeline", "match", "--project", "p", "--sha", kSha});
  EXPECT_EQ(r.out, "match sha=" + kSha + " candidates=2 review=1 reject=1\n");

  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } failures[] = {
      {{"--project", "p", "--sha", std::string(64, 'f')},
       1,
       "structure.json not found for sha " + std::string(64, 'f') + "\n"},
      {{"--project", "p", "--sha", "../p/processed/" + kSha},
       1,
       "structure.json not found for sha ../p/processed/" + kSha + "\n"},
      {{"--project", "nope", "--sha", kSha}, 1, "project not found: nope\n"},
  };
  for (const auto& f : failures) {
    std::vector<std::string> args = {"pipeline", "match"};
    args.insert(args.end(), f.args.begin(), f.args.end());
    const testing::RunResult fr = vault.run(args);
    EXPECT_EQ(fr.status, f.status) << f.err;
    EXPECT_EQ(fr.err, f.err);
    EXPECT_EQ(fr.out, "");
  }
  // A missing required --sha, and a family given without a command, both exit 2.
  EXPECT_EQ(vault.run({"pipeline", "match", "--project", "p"}).status, 2);
  EXPECT_EQ(vault.run({"pipeline"}).status, 2);
}

// Two trees the reader refuses, the first holding a line that is no GEDCOM line: each run exits 1,
// prints nothing on stdout and leaves the earlier candidates.json unchanged.
TEST_F(Match, RefusedTreeLeavesTheEarlierCandidates) {
  tree(kTree);
  structure(Json::array({entity("person_or_place", "Marco Rossi")}));
  ASSERT_EQ(vault.run({"pipeline", "match", "--project", "p", "--sha", kSha}).status, 0);
  const std::string before = testing::read_file(vault.project("p") / "processed" / kSha / "candidates.json");
  const std::vector<std::string> bad_trees = {"0 HEAD\nnot a line\n0 TRLR\n", "0 HEAD\n1 NAME Caf\xe9\n0 TRLR\n"};
  for (const std::string& bad : bad_trees) {
    tree(bad);
    const testing::RunResult r = vault.run({"pipeline", "match", "--project", "p", "--sha", kSha});
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(r.err.empty());
    EXPECT_EQ(testing::read_file(vault.project("p") / "processed" / kSha / "candidates.json"), before);
  }
}

// Each tree of the external suite matched against its own NAME values: a
// span that normalises to something scores 100.0 against a record whose word
// set holds the span's or lies inside it. Trees the reader refuses fail with
// nothing written.
TEST_F(Match, GedcomSuiteAgainstItsOwnNames) {
  // Only files ending in .ged or .GED are used; other files in the suite folder are skipped.
  const stdfs::path dir = testing::testdata("gedcom");
  int matched_trees = 0;
  for (const auto& file : stdfs::directory_iterator(dir)) {
    if (file.path().extension() != ".ged" && file.path().extension() != ".GED") continue;
    const stdfs::path truth = vault.project("p") / "gedcom" / "truth.ged";
    // Removed first because copy_file fails when the target already exists.
    stdfs::remove(truth);
    stdfs::copy_file(file.path(), truth);  // the tree must lie inside the project
    // The NAME values, and each individual's first one, read plainly.
    Json entities = Json::array();
    std::vector<std::set<std::string>> rows;
    bool in_indi = false;
    bool named = false;
    // Every NAME line becomes an entity, wherever it stands, but only the first NAME of a level-0
    // INDI line with an xref forms a row; each level-0 line starts a new record.
    for (const std::string& line : text::splitlines(text::sanitize(testing::read_file(file.path())))) {
      const std::string trimmed = text::strip(line);
      if (trimmed.rfind("0 ", 0) == 0) {
        // The size guard keeps trimmed[2] in range; a line like "0 @I1@ INDI" passes, "0 HEAD"
        // does not.
        in_indi = trimmed.size() > 7 && trimmed[2] == '@' && trimmed.ends_with(" INDI");
        named = false;
      }
      if (trimmed.rfind("1 NAME ", 0) != 0) continue;
      entities.push_back(entity("person_or_place", trimmed.substr(7)));
      if (in_indi && !named) {
        const std::vector<std::string> words = text::split_ws(docpipe::normalize_italian_name(trimmed.substr(7)));
        if (!words.empty()) rows.emplace_back(words.begin(), words.end());
        named = true;
      }
    }
    // Cleared so that a candidates.json left by the previous tree cannot make the check for
    // nothing written pass wrongly.
    stdfs::remove_all(vault.project("p") / "processed");
    structure(entities);
    std::optional<MatchSummary> s;
    const std::string failure = failure_of([&] { s = match_one(project(), kSha); });
    // s stays empty when match_one threw, and then the run must have written no file.
    if (!s) {
      EXPECT_FALSE(stdfs::exists(vault.project("p") / "processed" / kSha / "candidates.json")) << file.path();
      continue;
    }
    ++matched_trees;
    // Two word sets are related when either one holds the other, e.g. {"rossi"} and {"anna",
    // "rossi"}.
    const auto related = [](const std::set<std::string>& a, const std::set<std::string>& b) {
      return std::includes(a.begin(), a.end(), b.begin(), b.end()) ||
             std::includes(b.begin(), b.end(), a.begin(), a.end());
    };
    const Json file_candidates = candidates()["candidates"];
    for (const Json& c : file_candidates) {
      const std::vector<std::string> words = text::split_ws(c["norm_span"].get<std::string>());
      const std::set<std::string> span(words.begin(), words.end());
      // Spans related to no row are skipped, since their best score is not pinned.
      if (std::none_of(rows.begin(), rows.end(), [&](const auto& row) { return related(span, row); })) continue;
      ASSERT_EQ(c["score"], 100.0) << file.path() << ": " << c["span"];
      // The winning row may be another individual than the one the span came from, so the check
      // asks only that its words be related to the span.
      const std::vector<std::string> row_words =
          text::split_ws(docpipe::normalize_italian_name(c["matched_name"].get<std::string>()));
      EXPECT_TRUE(related(span, std::set<std::string>(row_words.begin(), row_words.end())))
          << file.path() << ": " << c["span"];
    }
  }
  // At least eight trees must be read, so a suite the reader mostly refuses cannot pass with
  // hardly anything checked.
  EXPECT_GE(matched_trees, 8);
}

}  // namespace
}  // namespace mirn::pipeline
