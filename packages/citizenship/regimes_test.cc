/*
 * Pins the regime module to the current contents of its tables: country normalization and
 * defaults, the regime list and its metadata, strict id parsing, and the foreign-title guide
 * block. Each table-driven case runs under SCOPED_TRACE so that a failure names its input. The
 * exact counts and orders asserted here (six regimes, five questions, eight guides) mean that
 * editing a table also means editing these expectations.
 */
#include "citizenship/regimes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/testing/harness.h"

namespace mirn::citizenship {
namespace {

using mirn::testing::failure_of;
using mirn::testing::keys_of;

TEST(Regimes, CountryCodesAreTrimmedAndUpperCased) {
  struct Case {
    std::string code;
    AuthRegime regime;
    std::string overlay_start;  // "" for no note
  };
  // Valid codes are checked in several spellings, including lower case, a tab and Unicode no-break
  // and em spaces. Every malformed code (an inner space, three letters, 10000 characters, a
  // non-ASCII letter, a lone invalid UTF-8 byte) must fall to venue_fork with no note. US shows
  // that a listed regime need not come with an overlay note.
  const Case cases[] = {
      {" ch ", AuthRegime::kCiec16_34, "Switzerland:"},
      {"ch\t", AuthRegime::kCiec16_34, "Switzerland:"},
      {"\u00a0Ch\u2003", AuthRegime::kCiec16_34, "Switzerland:"},  // Unicode blanks
      {"be", AuthRegime::kEu2016_1191, "Belgium:"},
      {"FR", AuthRegime::kEu2016_1191, "France:"},
      {"US", AuthRegime::kHagueApostille, ""},
      {"mx", AuthRegime::kHagueApostille, "Mexico:"},
      {"ar", AuthRegime::kHagueApostille, "Argentina:"},
      {"pe", AuthRegime::kHagueApostille, "Peru:"},
      {"IT", AuthRegime::kVenueFork, ""},
      {"", AuthRegime::kVenueFork, ""},
      {"   ", AuthRegime::kVenueFork, ""},
      {"C H", AuthRegime::kVenueFork, ""},
      {"CHE", AuthRegime::kVenueFork, ""},
      {std::string(10000, 'u'), AuthRegime::kVenueFork, ""},
      {"\xc3\xa7h", AuthRegime::kVenueFork, ""},  // "çh"
      {"\xff", AuthRegime::kVenueFork, ""},
  };
  for (const Case& c : cases) {
    // The trace is cut to 20 characters so that the 10000-character case does not flood the
    // failure output.
    SCOPED_TRACE(c.code.substr(0, 20));
    EXPECT_EQ(regime_for_country(c.code), c.regime);
    const std::string note = overlay_note_for_country(c.code);
    if (c.overlay_start.empty()) {
      EXPECT_EQ(note, "");
    } else {
      // Only the note's country prefix is checked, so note wording can change without breaking
      // this test.
      EXPECT_TRUE(note.starts_with(c.overlay_start)) << note;
    }
  }
  // A trailing newline is stripped as well as spaces and tabs.
  EXPECT_EQ(normalize_country(" fr\n"), "FR");
}

TEST(Regimes, ListedWithTheirMetadata) {
  const Json list = list_auth_regimes();
  // A new regime in the table changes this count and the id list below.
  ASSERT_EQ(list.size(), 6u);
  std::vector<std::string> ids;
  for (const Json& meta : list) {
    ids.push_back(meta["id"]);
    // Key order is asserted, so the insertion order in auth_regime_meta is part of the contract.
    EXPECT_EQ(keys_of(meta), (std::vector<std::string>{"id", "label", "instrument", "detail", "instrument_doc_id",
                                                       "requires_apostille", "legal_advice"}));
    EXPECT_EQ(meta["legal_advice"], false);
    // requires_apostille holds for hague_apostille alone; venue_fork stays false until it is
    // resolved.
    EXPECT_EQ(meta["requires_apostille"], meta["id"] == "hague_apostille");
    EXPECT_FALSE(meta["detail"].get<std::string>().empty());
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"none", "hague_apostille", "eu_2016_1191", "ciec_16_34",
                                           "consular_or_bilateral", "venue_fork"}));
  // Index 0 is none and index 5 is venue_fork; neither has an instrument document.
  EXPECT_TRUE(list[0]["instrument_doc_id"].is_null());
  EXPECT_TRUE(list[5]["instrument_doc_id"].is_null());
  EXPECT_EQ(list[2]["instrument_doc_id"], "DOC_EU_2016_1191_ANNEX");
  EXPECT_EQ(list[5]["label"], "Resolve at plan time");
  // venue_fork names no instrument, so its instrument is the empty string and not null.
  EXPECT_EQ(list[5]["instrument"], "");
  EXPECT_EQ(auth_instrument_doc_id(AuthRegime::kCiec16_34), "DOC_CIEC_CONV16_EXTRACT");
  EXPECT_EQ(auth_instrument_doc_id(AuthRegime::kConsularOrBilateral), "DOC_CONSULAR_LEGALIZATION");
  EXPECT_EQ(auth_instrument_doc_id(AuthRegime::kNone), std::nullopt);
  EXPECT_EQ(auth_instrument_doc_id(AuthRegime::kVenueFork), std::nullopt);
  EXPECT_FALSE(regime_requires_apostille(AuthRegime::kVenueFork));
}

TEST(Regimes, OnlyTheExactIdsAreAccepted) {
  EXPECT_EQ(parse_auth_regime("eu_2016_1191"), AuthRegime::kEu2016_1191);
  // Near misses: a shorter word, the empty text, a different case, a trailing space and a hyphen
  // instead of an underscore.
  for (const std::string text : {"apostille", "", "Hague_Apostille", "none ", "venue-fork"}) {
    EXPECT_EQ(failure_of([&] { parse_auth_regime(text); }), "'" + text + "' is not a valid AuthRegime");
  }
  // Unlike parse_auth_regime, the optional form takes "" as no regime instead of throwing.
  EXPECT_EQ(optional_auth_regime(""), std::nullopt);
  EXPECT_EQ(optional_auth_regime("none"), AuthRegime::kNone);
}

TEST(Regimes, ForeignTitleGuidesBlock) {
  const Json block = foreign_title_guides_payload();
  EXPECT_EQ(keys_of(block),
            (std::vector<std::string>{"doc_id", "legal_advice", "note", "universal_questions", "countries"}));
  EXPECT_EQ(block["doc_id"], "DOC_FOREIGN_IUS_SOLI_TITLE");
  EXPECT_EQ(block["legal_advice"], false);
  // The questions come from UNIVERSAL_CLOCK_A_QUESTIONS in table order; index 1 is the
  // automatic-by-soil question.
  ASSERT_EQ(block["universal_questions"].size(), 5u);
  EXPECT_EQ(block["universal_questions"][1],
            "Under that state\u2019s law at the birth date, was nationality acquired automatically by birth on soil?");

  struct Gate {
    std::string country;
    std::string label;
    // An empty code means conditional_gate must be null; an empty cutoff means the gate must lack
    // the cutoff key entirely.
    std::string code;    // "" for a null gate
    std::string cutoff;  // "" for no cutoff key
  };
  const Gate gates[] = {
      {"US", "United States", "", ""},
      {"BR", "Brazil", "BR_DIGITAL_DOC_OR_EAPOSTILLE", ""},
      {"AR", "Argentina", "AR_IT_DUAL_NAT_ACCORD_1974", "1974-09-12"},
      {"VE", "Venezuela", "VE_SAREN_DIGITIZED_OR_PODER", ""},
      {"CA", "Canada", "", ""},
      {"AU", "Australia (conditional)", "AU_BIRTH_ON_OR_AFTER_1986_08_20", "1986-08-20"},
      {"FR", "France (conditional)", "FR_NOT_AUTOMATIC_SOIL", ""},
      {"DO", "Dominican Republic", "DO_LIBRO_EXTRANJERIA", ""},
  };
  const Json& countries = block["countries"];
  // Guides are matched by position, so this list must follow FOREIGN_IUS_SOLI_GUIDES row for row.
  ASSERT_EQ(countries.size(), std::size(gates));
  for (std::size_t i = 0; i < std::size(gates); ++i) {
    const Gate& g = gates[i];
    const Json& guide = countries[i];
    SCOPED_TRACE(g.country);
    EXPECT_EQ(keys_of(guide), (std::vector<std::string>{"country", "label", "model", "primary_proof", "corroborating",
                                                        "derivative_red_flags", "pack_tip", "conditional_gate"}));
    EXPECT_EQ(guide["country"], g.country);
    EXPECT_EQ(guide["label"], g.label);
    if (g.code.empty()) {
      EXPECT_TRUE(guide["conditional_gate"].is_null());
      // A null gate has no fields to check, so the loop moves to the next guide.
      continue;
    }
    const Json& gate = guide["conditional_gate"];
    EXPECT_EQ(gate["code"], g.code);
    if (g.cutoff.empty()) {
      // Without a cutoff the gate has exactly two keys, which shows the key is omitted rather than
      // set to null.
      EXPECT_EQ(keys_of(gate), (std::vector<std::string>{"code", "require"}));
    } else {
      EXPECT_EQ(keys_of(gate), (std::vector<std::string>{"code", "cutoff", "require"}));
      EXPECT_EQ(gate["cutoff"], g.cutoff);
    }
  }
}

}  // namespace
}  // namespace mirn::citizenship
