/*
 * Tests the structure and index stages: the fixed patterns through build_structure and scan_text,
 * the typed slices and excerpt, tokenize, and the two stages writing structure.json and index.json
 * beside a UDF in a temporary vault. Pattern tests build a one-page UDF in memory with one_page
 * and read the report. Stage tests first call write_udf so that structure_one and index_one have a
 * file to load. The last test feeds the scanners a very long text.
 */
#include "docpipe/structure.h"

#include <gtest/gtest.h>

#include "common/testing/harness.h"
#include "common/text.h"

namespace mirn::docpipe {
namespace {

using testing::failure_of;
using testing::keys_of;
using testing::TempVault;

// Sixty-four hex characters, so the digest check accepts it and the stages use processed/<kSha> as
// the document directory.
const std::string kSha(64, 'c');

// One page "p0" under project "p"; passing status "failed" gives the all-pages-failed case.
Udf one_page(const std::string& text, const std::string& status = "ok") {
  return build_udf("p", kSha, "/in/scan.jpg", {make_page("p0", text, status)});
}

// Entities as "kind:span:confidence" for short comparisons.
std::vector<std::string> entities_of(const std::string& text) {
  std::vector<std::string> out;
  // Only the entities array is read, and each entity is flattened so that a case's whole
  // expectation fits in one vector.
  const Json report = build_structure("p", kSha, one_page(text));
  for (const Json& e : report["entities"]) {
    out.push_back(e["kind"].get<std::string>() + ":" + e["span"].get<std::string>() + ":" +
                  e["confidence"].get<std::string>());
  }
  return out;
}

// How the cases read. A gap marker such as "[...]" puts the damaged_marker entity first and lowers
// every name to low confidence, while years stay medium. Names are at most two capitalised words,
// so "Giovanni Battista Rossi" splits in two. Place hints match inside longer words
// ("comunemente", "milanoforte") and come once each in a fixed order, not text order. "Kind",
// "Year", "Subject", "Comune" and all-caps "ROSSI" give no name, and the repeated "Rossi" gives
// one entity.
TEST(Structure, EntitiesFromTheFixedPatterns) {
  const struct {
    std::string text;
    std::vector<std::string> entities;
  } cases[] = {
      {"Nascita di Marco Rossi, nato a Milano il 3 marzo 1890.",
       {"person_or_place:Nascita:medium", "person_or_place:Marco Rossi:medium", "person_or_place:Milano:medium",
        "year:1890:medium"}},
      {"Nascita di Marco Rossi, nato a Milano il 3 marzo 1890. [...]",
       {"damaged_marker:transcript has gap / illegible marker:low", "person_or_place:Nascita:low",
        "person_or_place:Marco Rossi:low", "person_or_place:Milano:low", "year:1890:medium"}},
      {"Comune di Sellia", {"person_or_place:Sellia:medium", "place_hint:comune:low"}},
      {"Giovanni Battista Rossi", {"person_or_place:Giovanni Battista:medium", "person_or_place:Rossi:medium"}},
      // The gap between the two words may be a line break.
      {"Marco\nRossi", {"person_or_place:Marco\nRossi:medium"}},
      {"1890s 21890 x1890 1890_ 1799 2100", {}},
      {"nel 1890, poi 2001 e 1890", {"year:1890:medium", "year:2001:medium", "year:1890:medium"}},
      // Other accented letters and digits are word characters: no name.
      {"M\u00fcller Rossi2 Jes\u00fas Fran\u00e7ois", {}},
      {"Nicol\u00f2 \u00c8lia", {"person_or_place:Nicol\u00f2 \u00c8lia:medium"}},
      // A second word that fails its boundary leaves the first alone.
      {"Marco Rossi2", {"person_or_place:Marco:medium"}},
      {"Kind, Year, Subject, Comune; ROSSI Rossi rossi Rossi",
       {"person_or_place:Rossi:medium", "place_hint:comune:low"}},
      {"la parrocchia comunemente in provincia; antenati milanoforte",
       {"place_hint:milano:low", "place_hint:comune:low", "place_hint:parrocchia:low", "place_hint:provincia:low",
        "place_hint:antenati:low"}},
  };
  for (const auto& c : cases) EXPECT_EQ(entities_of(c.text), c.entities) << c.text;
}

// By these cases, a bracketed gap holds exactly three dots, with blanks allowed inside, or an
// ellipsis character. Two question marks must touch. "unk" counts only as a whole word in any
// case. "illegib" and its longer forms count in any case, including the dotted capital I.
TEST(Structure, DamageMarkers) {
  const struct {
    std::string text;
    bool damaged;
  } cases[] = {
      {"a [...] b", true},    {"a [ ... ] b", true},
      {"a [\u2026] b", true}, {"a ?? b", true},
      {"a ? ? b", false},     {"a [..] b", false},
      {"a [....] b", false},  {"unk", true},
      {"UNK.", true},         {"Unk", true},
      {"UNKNOWN", false},     {"xunk", false},
      {"illegibile", true},   {"Illegible", true},
      {"ILLEGIB.", true},     {"parola illegib", true},
      {"u n k", false},       {"\u0130LLEG\u0130B", true},
  };
  for (const auto& c : cases) EXPECT_EQ(scan_text(c.text).damaged, c.damaged) << c.text;
}

// Each chunk is nine letters and a blank. Eighty chunks, less the last blank and plus "!", give
// 800 characters. The rest adds five for "\n\n  \n", one for U+2028 and nine for "riga 1890", 815
// in all, so char_count counts code points, not bytes. Blank and whitespace-only lines are not
// counted, which leaves line_count at 2.
TEST(Structure, SlicesAndExcerpt) {
  std::string long_text;
  for (int i = 0; i < 80; ++i) long_text += "\u00e8bcdefghi ";  // 10 characters, 11 bytes
  long_text.pop_back();
  long_text += "!";
  const Json report = build_structure("p", kSha, one_page(long_text + "\n\n  \n\u2028riga 1890"));
  EXPECT_EQ(keys_of(report),
            (std::vector<std::string>{"schema_version", "project_id", "source_sha256", "source_path", "status", "merge",
                                      "llm_nas", "entities", "typed_slices", "transcript_excerpt"}));
  EXPECT_EQ(report["status"], "PROVISIONAL");
  EXPECT_EQ(report["merge"], "HUMAN_GATE_REQUIRED");
  const Json& slices = report["typed_slices"];
  EXPECT_EQ(keys_of(slices), (std::vector<std::string>{"line_count", "char_count", "has_damaged_marker", "years"}));
  EXPECT_EQ(slices["line_count"], 2);
  EXPECT_EQ(slices["char_count"], 800 + 5 + 1 + 9);
  EXPECT_EQ(slices["years"], Json::array({"1890"}));
  // The excerpt is cut at 500 code points, inside the first line; because each è takes two bytes,
  // a cut by bytes would stop earlier.
  EXPECT_EQ(report["transcript_excerpt"], text::prefix(long_text, 500));
  EXPECT_EQ(text::length(report["transcript_excerpt"].get<std::string>()), 500u);
}

// Only lower-casing is applied, with no accent stripping. ü and Ó are not word characters, so they
// split words and vanish, and apostrophes, hyphens and underscores split too. A repeated word
// keeps only its first position.
TEST(Tokenize, RunsOfItalianLettersAndDigits) {
  EXPECT_EQ(tokenize("Rossi rossi ROSSI Nicol\u00f2"), (std::vector<std::string>{"rossi", "nicol\u00f2"}));
  EXPECT_EQ(tokenize("M\u00fcller"), (std::vector<std::string>{"m", "ller"}));
  EXPECT_EQ(tokenize("D'Amico, \u00c8RA 1890-91 \u00d3scar caf\u00e9_bar"),
            (std::vector<std::string>{"d", "amico", "\u00e8ra", "1890", "91", "scar", "caf\u00e9", "bar"}));
  EXPECT_EQ(tokenize(""), std::vector<std::string>{});
}

// Each test gets a fresh temporary vault holding project "p"; project() builds a new handle on
// each call.
struct Stages : ::testing::Test {
  void SetUp() override { vault.create_project("p"); }
  Project project() const { return vault.handle().project("p"); }
  TempVault vault;
};

TEST_F(Stages, WriteBesideTheUdf) {
  // Three entities, Nascita, Marco Rossi and 1890, with no damage marker and no place hint.
  write_udf(project(), one_page("Nascita di Marco Rossi 1890"));
  const StructureSummary s = structure_one(project(), kSha);
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(s.entity_count, 3u);
  const std::filesystem::path dir = vault.project("p") / "processed" / kSha;
  EXPECT_EQ(s.path, (dir / "structure.json").string());
  // The written file equals build_structure of the UDF loaded back, so structure_one writes
  // exactly that object.
  EXPECT_EQ(Json::parse(testing::read_file(dir / "structure.json")),
            build_structure("p", kSha, load_udf(project(), kSha)));
  const IndexSummary i = index_one(project(), kSha);
  EXPECT_TRUE(i.ok);
  const Json index = Json::parse(testing::read_file(dir / "index.json"));
  EXPECT_EQ(keys_of(index), (std::vector<std::string>{"schema_version", "project_id", "source_sha256", "source_path",
                                                      "status", "backend", "meilisearch", "term_count", "terms"}));
  // Terms are lower-cased and keep the order of their first appearance.
  EXPECT_EQ(index["terms"], Json::array({"nascita", "di", "marco", "rossi", "1890"}));
  EXPECT_EQ(i.to_json(), Json::parse(R"({"sha256": ")" + kSha + R"(", "path": ")" + (dir / "index.json").string() +
                                     R"(", "ok": true, "error": null, "term_count": 5})"));
}

TEST_F(Stages, AllPagesFailedGivesTheFailedForms) {
  // The only page is failed, so both stages take their failed forms but still write files, which
  // are read back below.
  write_udf(project(), one_page("lost", "failed"));
  const StructureSummary s = structure_one(project(), kSha);
  const IndexSummary i = index_one(project(), kSha);
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.error, "all UDF pages failed");
  EXPECT_FALSE(i.ok);
  const Json structure = Json::parse(testing::read_file(s.path));
  EXPECT_EQ(structure["status"], "failed");
  EXPECT_EQ(structure["entities"], Json::array());
  EXPECT_EQ(structure["typed_slices"], Json::object());
  EXPECT_EQ(structure["error"], "all UDF pages failed");
  const Json index = Json::parse(testing::read_file(i.path));
  EXPECT_EQ(index["status"], "failed");
  EXPECT_EQ(index["term_count"], 0);
  // In the failed index the error member comes last.
  EXPECT_EQ(keys_of(index).back(), "error");
  // No pages at all is an empty text, not a failure.
  write_udf(project(), build_udf("p", kSha, "x", {}));
  // A UDF with no pages passes, because its text is simply empty.
  EXPECT_TRUE(structure_one(project(), kSha).ok);
}

TEST_F(Stages, MissingOrForeignUdfFailsTheStage) {
  // A missing file names its full expected path, and a foreign schema_version is rejected while
  // reading. A digest that is neither SHA-256 hex nor a missing: form is rejected before any path
  // is built.
  EXPECT_EQ(failure_of([&] { structure_one(project(), kSha); }),
            "udf not found: " + (vault.project("p") / "processed" / kSha / "udf.json").string());
  vault.dir().write("p/processed/" + kSha + "/udf.json", R"({"schema_version": 2})");
  EXPECT_EQ(failure_of([&] { index_one(project(), kSha); }), "unsupported UDF schema_version: 2");
  EXPECT_EQ(failure_of([&] { structure_one(project(), "../../x"); }), "invalid source digest: '../../x'");
}

// Long hostile texts stay linear: every scanner moves forward.
TEST(Structure, LongAdversarialText) {
  // The text is 200000 '[' with no closing bracket, then 200000 blanks, then one capitalised word
  // of 100004 letters. It expects no damage and exactly one name.
  const std::string text = std::string(200000, '[') + std::string(200000, ' ') + "Aaaa" + std::string(100000, 'a');
  const Findings found = scan_text(text);
  EXPECT_FALSE(found.damaged);
  EXPECT_EQ(found.names.size(), 1u);
}

}  // namespace
}  // namespace mirn::docpipe
