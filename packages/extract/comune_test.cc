/*
 * Tests the comuni module through its public functions: name normalisation, how resolve_comune
 * chooses among rows sharing a name, lookups by code and by name, the parser for published and
 * JSON sources, and loading through the cache directory. Most tests pass a small in-memory table.
 * ComuneCacheTest instead points MIRN_COMUNI_CACHE at a temporary directory, so load_comuni first
 * falls back to the shipped synthetic list and then reads whatever cache file the test writes
 * there. Error messages are compared word for word.
 */
#include "extract/comune.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/testing/harness.h"

namespace mirn::extract {
namespace {

using testing::failure_of;
using testing::ScopedEnv;
using testing::TempDir;

// A name both suppressed and current, one name current in two provinces,
// and a code shared by two rows.
ComuneTable small_table() {
  // The rows are in data-set order, so under the shared code A001 the ABANO BAGNI row comes before
  // ABANO TERME.
  return ComuneTable({
      {"A001", "PD", "ABANO BAGNI", false},
      {"A001", "PD", "ABANO TERME", true},
      {"X100", "AA", "VALLE", false},
      {"X101", "AA", "VALLE", true},
      {"X200", "BB", "SAN MARCO", true},
      {"X201", "CC", "SAN MARCO", true},
      {"X300", "DD", "VECCHIO", false},
      {"X301", "EE", "VECCHIO", false},
      {"X400", "FF", "FORLI'", true},
  });
}

// The cases show that surrounding blanks are trimmed, that only accented vowels turn into an
// apostrophe (ü is merely upper-cased), and that upper-casing maps ß to SS.
TEST(NormalizeComuneName, AccentedVowelsBecomeApostrophesThenUpperCase) {
  const struct {
    std::string in, out;
  } cases[] = {
      {" Forl\u00ec ", "FORLI'"},
      {"San Don\u00e0 di Piave", "SAN DONA' DI PIAVE"},
      {"Citt\u00e0 di Castello", "CITTA' DI CASTELLO"},
      {"CITT\u00c0", "CITTA'"},
      {"M\u00fcnster", "M\u00dcNSTER"},  // only upper-cased
      {"stra\u00dfe", "STRASSE"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_comune_name(c.in), c.out) << c.in;
}

TEST(ResolveComune, DecidesBetweenRowsOfOneName) {
  const ComuneTable table = small_table();
  // Each case gives the expected code or the exact ComuneNotFoundError message. Provinces are
  // matched after trimming and upper-casing (" DD", "cc"). Inputs "a001" and "Z999" are taken as
  // codes, while "AB01" is reported as a name. A name holding an apostrophe is quoted with double
  // quotes in the message.
  const struct {
    std::string name;
    std::optional<std::string> province;
    std::string cc_or_error;
  } cases[] = {
      {"valle", std::nullopt, "X101"},  // the current one of a suppressed and a current
      {"Forl\u00ec", std::nullopt, "X400"},
      {"San Marco", std::nullopt,
       "Comune with name 'San Marco' is found in more than one province; specify the province code"},
      {"San Marco", "cc", "X201"},
      {"Vecchio", std::nullopt,
       "Comune with name 'Vecchio' is found in more than one province; specify the province code"},
      {"Vecchio", " DD", "X300"},
      {"Valle", "ZZ", "Comune with name 'Valle' doesn't exist"},
      {"a001", std::nullopt, "A001"},  // a code typed as a name: the active row
      {" x300 ", std::nullopt, "X300"},
      {"AB01", std::nullopt, "Comune with name 'AB01' doesn't exist"},
      {"Z999", std::nullopt, "Comune with cc 'Z999' doesn't exist"},
      {"Sant'Elia", std::nullopt, "Comune with name \"Sant'Elia\" doesn't exist"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      got = resolve_comune(c.name, c.province, &table).cc;
    } catch (const ComuneNotFoundError& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.cc_or_error) << c.name;
  }
  // A province matching none of the suppressed VECCHIO rows gives not found rather than ambiguous.
  // Two active rows in one province cannot be settled, and the message quotes the province as
  // typed.
  EXPECT_EQ(failure_of([&] { resolve_comune("Vecchio", "Q", &table); }), "Comune with name 'Vecchio' doesn't exist");
  const ComuneTable two_active({{"X1", "AA", "DUE", true}, {"X2", "AA", "DUE", true}});
  EXPECT_EQ(failure_of([&] { resolve_comune("Due", "aa", &two_active); }),
            "Comune with name 'Due' and prov 'aa' doesn't exist uniquely");
}

TEST(LookupComune, ByCodeByNameAndSuppressed) {
  const ComuneTable table = small_table();
  // Code lookup trims and upper-cases its input and by default returns the active row; with
  // prefer_active false the ABANO BAGNI row, listed first, comes back. The error message quotes
  // the code untrimmed.
  EXPECT_EQ(lookup_by_cc(" a001 ", &table).nome, "ABANO TERME");
  EXPECT_EQ(lookup_by_cc("A001", &table, false).nome, "ABANO BAGNI");
  EXPECT_EQ(failure_of([&] { lookup_by_cc(" q1 ", &table); }), "Comune with cc ' q1 ' doesn't exist");

  // With no active filter both VALLE rows come back; true keeps only the current one and false
  // only the suppressed one.
  EXPECT_EQ(lookup_by_name("valle", std::nullopt, &table).size(), 2u);
  EXPECT_EQ(lookup_by_name("valle", std::nullopt, &table, true).at(0).cc, "X101");
  EXPECT_EQ(lookup_by_name("valle", std::nullopt, &table, false).at(0).cc, "X100");

  const auto suppressed = list_soppressi(&table, "Valle");
  ASSERT_EQ(suppressed.size(), 1u);
  EXPECT_EQ(suppressed[0].cc, "X100");
  // The four suppressed rows are ABANO BAGNI, VALLE X100 and both VECCHIO rows.
  EXPECT_EQ(list_soppressi(&table).size(), 4u);

  // On an empty table lookup_by_name returns no rows without throwing, while resolve_comune
  // reports the name as not found.
  const ComuneTable empty({});
  EXPECT_TRUE(lookup_by_name("Valle", std::nullopt, &empty).empty());
  EXPECT_EQ(failure_of([&] { resolve_comune("Napoli", std::nullopt, &empty); }),
            "Comune with name 'Napoli' doesn't exist");
}

TEST(ParseListaComuniJs, PublishedRowsAndJsonArrays) {
  // The A002 row, with blanks between its text fields, is not picked up, although a blank before
  // the flag is allowed; the trailing comma before ']' is accepted.
  const std::string published =
      "// comuni\nexport const COMUNI = [ [\"A001\",\"PD\",\"ABANO BAGNI\",0],\n"
      "[\"A001\",\"PD\",\"ABANO TERME\",1],\n[\"A002\", \"CO\", \"SPACED\", 1],\n"
      "[\"D704\",\"FC\",\"FORLI'\", 1],\n]\n";
  const auto rows = parse_lista_comuni_js(published);
  ASSERT_EQ(rows.size(), 3u);  // the row with blanks between the fields is no row
  EXPECT_EQ(rows[0], (ComuneRecord{"A001", "PD", "ABANO BAGNI", false}));
  EXPECT_EQ(rows[2], (ComuneRecord{"D704", "FC", "FORLI'", true}));

  // In a JSON array, array rows keep only their first four fields. Object members become text the
  // way Python's str would write them: 5 becomes "5" and null becomes "None". An empty text flag
  // reads as false.
  const auto from_json = parse_lista_comuni_js(
      " [[\"A1\", \"PD\", \"X\", true, 9], {\"cc\": 5, \"prov\": null, "
      "\"nome\": \"Y\", \"active\": \"\"},]");
  ASSERT_EQ(from_json.size(), 2u);
  EXPECT_EQ(from_json[0], (ComuneRecord{"A1", "PD", "X", true}));
  EXPECT_EQ(from_json[1], (ComuneRecord{"5", "None", "Y", false}));

  // Finding no rows is an error, and bad rows are quoted in Python's repr form with single quotes.
  EXPECT_EQ(failure_of([] { parse_lista_comuni_js("const COMUNI = [];"); }),
            "no COMUNI rows found in lista-comuni source");
  EXPECT_EQ(failure_of([] { parse_lista_comuni_js("[[\"A\", \"B\", \"C\"]]"); }),
            "unexpected comune row: ['A', 'B', 'C']");
  EXPECT_EQ(failure_of([] { parse_lista_comuni_js("[{\"cc\": \"A\"}]"); }), "comune row without 'prov': {'cc': 'A'}");
  // Array flags: only 1 and true count as current.
  const auto flags = parse_lista_comuni_js("[[\"A\",\"B\",\"C\",1.0],[\"A\",\"B\",\"C\",2],[\"A\",\"B\",\"C\",\"1\"]]");
  EXPECT_TRUE(flags[0].active);
  EXPECT_FALSE(flags[1].active);
  EXPECT_FALSE(flags[2].active);
}

// Each test gets its own temporary directory, set as MIRN_COMUNI_CACHE for the test's lifetime.
// write_cache uses the file name cached_json_path would read.
class ComuneCacheTest : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedEnv cache{std::string(ENV_COMUNI_CACHE), dir.path().string()};

  void write_cache(const std::vector<ComuneRecord>& rows) {
    dir.write(cached_json_path().filename().string(), comuni_cache_text(rows));
  }
};

TEST_F(ComuneCacheTest, FallsBackToTheSyntheticListThenReadsTheCache) {
  EXPECT_EQ(cached_json_path(), dir.path() / "lista-comuni-2.3.23.json");
  // No cache file exists yet, so these answers come from the synthetic list.
  EXPECT_EQ(resolve_comune("Napoli").cc, "F839");  // the synthetic list
  EXPECT_EQ(resolve_comune("Sant'Agata di Puglia").prov, "FG");

  write_cache({{"Q001", "NA", "NAPOLI", true}, {"Q002", "ZZ", "CITT\u00c0 NUOVA", true}});
  EXPECT_EQ(resolve_comune("napoli").cc, "Q001");  // a new cache counts from the next lookup
  EXPECT_EQ(resolve_comune("citt\u00e0 nuova").cc, "Q002");
  EXPECT_EQ(failure_of([] { resolve_comune("Bari"); }), "Comune with name 'Bari' doesn't exist");

  // The longer name changes the file's size, so the replacement is noticed even if both writes
  // share one modification time.
  write_cache({{"Q003", "NA", "NAPOLI", true}, {"Q004", "ZZ", "LONGER NAME HERE", true}});
  EXPECT_EQ(resolve_comune("napoli").cc, "Q003");
}

TEST_F(ComuneCacheTest, CacheFileFormAndBrokenCaches) {
  write_cache({{"D704", "FC", "FORL\u00cc", true}});
  EXPECT_EQ(testing::read_file(cached_json_path()),
            "[\n{\n\"cc\": \"D704\",\n\"prov\": \"FC\",\n\"nome\": \"FORL\u00cc\",\n\"active\": true\n}\n]\n");

  // A truncated cache is an error naming the file, not a quiet fall back to the synthetic list; a
  // row missing a member and a non-array top level fail with the generic reader's messages.
  dir.write(cached_json_path().filename().string(), "[\n{\n\"cc\": \"D704\",\n");  // cut short
  EXPECT_NE(failure_of([] { resolve_comune("Forli"); }).find("lista-comuni-2.3.23.json"), std::string::npos);
  dir.write(cached_json_path().filename().string(), "[{\"cc\": \"A\", \"prov\": \"B\"}]");
  EXPECT_EQ(failure_of([] { load_comuni(); }), "comune row without 'nome': {'cc': 'A', 'prov': 'B'}");
  dir.write(cached_json_path().filename().string(), "{\"rows\": []}");
  EXPECT_NE(failure_of([] { load_comuni(); }).find("not a JSON array"), std::string::npos);
  // A trailing comma reads through the .js path, not as a cache.
  const Path trailing = dir.write("rows.json", "[[\"A\",\"B\",\"C\",1],]");
  EXPECT_NE(failure_of([&] { load_comuni(trailing); }).find("rows.json"), std::string::npos);
  EXPECT_EQ(load_comuni(dir.write("rows.js", "[[\"A\",\"B\",\"C\",1],]"))->rows().size(), 1u);
}

TEST_F(ComuneCacheTest, NoDataAtAll) {
  // With allow_synthetic false and no cache there is no candidate. The message names the fetch
  // command, the environment variable, the expected cache path and the data version.
  const std::string message = failure_of([] { load_comuni(std::nullopt, false); });
  EXPECT_TRUE(message.starts_with("No comuni data found. Run mirn-fetch-comuni")) << message;
  EXPECT_NE(message.find("MIRN_COMUNI_CACHE"), std::string::npos);
  EXPECT_NE(message.find(cached_json_path().string()), std::string::npos);
  EXPECT_NE(message.find("2.3.23"), std::string::npos);
  // An explicit path that does not exist also raises ComuneDataMissingError, even with the
  // synthetic list allowed.
  EXPECT_THROW(load_comuni(dir.path() / "absent.json"), ComuneDataMissingError);
}

// Every shipped name must already equal its own normalised form, with four-character codes and
// two-letter provinces.
TEST(SyntheticComuni, ShippedRowsAreWellFormed) {
  const auto path = synthetic_comuni_path();
  ASSERT_TRUE(path);
  const auto table = load_comuni(*path);
  EXPECT_GE(table->rows().size(), 20u);
  EXPECT_LE(table->rows().size(), 40u);
  for (const ComuneRecord& row : table->rows()) {
    EXPECT_EQ(normalize_comune_name(row.nome), row.nome) << row.nome;
    EXPECT_EQ(row.cc.size(), 4u) << row.nome;
    EXPECT_EQ(row.prov.size(), 2u) << row.nome;
  }
}

}  // namespace
}  // namespace mirn::extract
