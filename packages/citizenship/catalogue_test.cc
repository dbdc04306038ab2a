/*
 * Checks catalogue records, the plan regime and its block, and the rows that documents_for_pathway
 * builds. Helpers flatten rows into ids or into one line per row, so whole plans compare as lists
 * of texts. Fixed cases cover the consulate plan, foreign regimes, a forced none and extra ids.
 * The last test sweeps every pathway against each listed country and forced regime, rebuilding the
 * expected rows from PATHWAY_DOCS.
 */
#include "citizenship/catalogue.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "citizenship/pathways.h"
#include "citizenship/regimes.h"
#include "common/testing/harness.h"

namespace mirn::citizenship {
namespace {

using mirn::testing::keys_of;

// Doc ids in row order, for comparing plans that differ only in which rows appear.
std::vector<std::string> ids_of(const Json& rows) {
  std::vector<std::string> ids;
  for (const Json& row : rows) ids.push_back(row["doc_id"]);
  return ids;
}

// One row as "ID requirement auth_regime apostille translation".
std::string row_line(const Json& row) {
  // The bool apostille is spelled out as true or false so the line matches the expected texts.
  return row["doc_id"].get<std::string>() + " " + row["requirement"].get<std::string>() + " " +
         row["auth_regime"].get<std::string>() + " " + (row["apostille"].get<bool>() ? "true" : "false") + " " +
         row["translation"].get<std::string>();
}

std::vector<std::string> row_lines(const Json& rows) {
  std::vector<std::string> lines;
  for (const Json& row : rows) lines.push_back(row_line(row));
  return lines;
}

// The full key order of a plan row. document_record yields all but the final requirement, which
// plan_row appends.
const std::vector<std::string> kRowKeys = {"doc_id",      "title",        "purpose",     "issuing",
                                           "research_ok", "filing_grade", "auth_regime", "translation",
                                           "note",        "apostille",    "requirement"};

TEST(Catalogue, DocumentRecordMirrorsTheEntry) {
  const DocumentSpec* doc = find_document("US_MARRIAGE");
  ASSERT_NE(doc, nullptr);
  const Json record = document_record(*doc);
  // Dropping the last key checks that a bare record has every field except requirement, in the
  // same order.
  EXPECT_EQ(keys_of(record), std::vector<std::string>(kRowKeys.begin(), kRowKeys.end() - 1));
  EXPECT_EQ(record["title"], "US marriage certificate (long-form)");
  EXPECT_EQ(record["research_ok"], false);
  EXPECT_EQ(record["filing_grade"], true);
  EXPECT_EQ(record["auth_regime"], "hague_apostille");
  // The entry's own translation is venue_fork; only plan rows resolve it.
  EXPECT_EQ(record["translation"], "venue_fork");
  // US_MARRIAGE's own regime is hague_apostille, so apostille is true; the next entry's regime
  // needs none.
  EXPECT_EQ(record["apostille"], true);
  EXPECT_EQ(document_record(*find_document("DOC_FOREIGN_IUS_SOLI_TITLE"))["apostille"], false);
  // Lookup is case-sensitive, and an empty id finds nothing.
  EXPECT_EQ(find_document("us_marriage"), nullptr);
  EXPECT_EQ(find_document(""), nullptr);
}

// With no country and no forced regime the plan is hague_apostille. HAGUE_APOSTILLE keeps its slot
// as a required row, US records are apostilled and venue-fork translations become
// consular_certified on this pathway.
TEST(Catalogue, ConsulatePlanWithoutCountryOrRegime) {
  const Json rows = documents_for_pathway(PathwayId::kJsAdminConsulate);
  EXPECT_EQ(row_lines(rows), (std::vector<std::string>{
                                 "RESEARCH_ANTENATI if_applicable none false none",
                                 "IT_NASCITA_COPIA_INTEGRALE required none false none",
                                 "IT_BATTESIMO_AUTH if_applicable none false consular_certified",
                                 "US_BIRTH_LONG_FORM required hague_apostille true consular_certified",
                                 "US_MARRIAGE required hague_apostille true consular_certified",
                                 "US_DEATH if_applicable hague_apostille true consular_certified",
                                 "US_NATURALIZATION_CERT if_applicable hague_apostille true consular_certified",
                                 "US_NO_RECORD_NAT if_applicable hague_apostille true consular_certified",
                                 "HAGUE_APOSTILLE required none false none",
                                 "TRANSLATION_PACK required none false consular_certified",
                                 "CONSULAR_FORMS required none false none",
                                 "PROOF_JURISDICTION required none false none",
                                 "DOC_COMUNE_APPT_NOTICE if_applicable none false none",
                                 "DOC_DOMANDA_PROTOCOL if_applicable none false none",
                                 "DOC_PRENOTAMI_CONFIRM_EMAIL if_applicable none false none",
                                 "DOC_CONSULAR_SECTION_EMAIL if_applicable none false none",
                                 "DOC_FEE_600_PROOF if_applicable none false none",
                                 "DOC_STORICO_RESIDENZA if_applicable none false none",
                                 "DOC_BENEFICIO_DECLARATION if_applicable none false none",
                             }));
  // Every row carries all eleven keys in kRowKeys order.
  for (const Json& row : rows) EXPECT_EQ(keys_of(row), kRowKeys);
}

TEST(Catalogue, RowsUnderAForeignRegime) {
  // Swiss documents: the Convention 16 extract takes the apostille's place
  // and keeps its mark; translations are sworn.
  const Json swiss = documents_for_pathway(PathwayId::kJsJudicial1948, {}, "ch");
  // "ch" is accepted in lower case. The CIEC extract stays required with ciec_16_34 and no
  // apostille, while the US records keep their own hague_apostille regime.
  EXPECT_EQ(row_lines(swiss), (std::vector<std::string>{
                                  "RESEARCH_ANTENATI if_applicable none false none",
                                  "IT_NASCITA_COPIA_INTEGRALE required none false none",
                                  "US_BIRTH_LONG_FORM required hague_apostille true asseverata",
                                  "US_MARRIAGE required hague_apostille true asseverata",
                                  "US_DEATH if_applicable hague_apostille true asseverata",
                                  "US_NO_RECORD_NAT if_applicable hague_apostille true asseverata",
                                  "DOC_CIEC_CONV16_EXTRACT required ciec_16_34 false none",
                                  "TRANSLATION_PACK required none false asseverata",
                                  "PROCURA_ALLE_LITI required hague_apostille true asseverata",
                              }));
  // French documents: rows of the venue-fork regime follow the plan.
  const Json french = documents_for_pathway(PathwayId::kJsJudicialMinor, {}, "FR");
  const std::vector<std::string> lines = row_lines(french);
  // FR resolves to eu_2016_1191, whose instrument is the EU annex, and that needs no apostille.
  EXPECT_EQ(lines[5], "DOC_EU_2016_1191_ANNEX required eu_2016_1191 false none");
  // Venue-fork entries take the plan's eu_2016_1191, so apostille is false, and their translation
  // resolves to asseverata on this judicial pathway.
  EXPECT_EQ(lines[9], "DOC_FOREIGN_IUS_SOLI_TITLE if_applicable eu_2016_1191 false asseverata");
  EXPECT_EQ(lines[10], "DOC_BR_CNN if_applicable eu_2016_1191 false asseverata");
  // Under US papers the same rows take the apostille.
  EXPECT_EQ(row_line(documents_for_pathway(PathwayId::kJsJudicialMinor, {}, "US")[9]),
            "DOC_FOREIGN_IUS_SOLI_TITLE if_applicable hague_apostille true asseverata");
}

// Compares each pathway's default plan with a forced none under US papers.
TEST(Catalogue, ForcedRegimeNoneDropsTheApostille) {
  for (const PathwaySpec& pathway : PATHWAYS) {
    SCOPED_TRACE(std::string(pathway.name));
    const Json plain = documents_for_pathway(pathway.id);
    const Json none = documents_for_pathway(pathway.id, {}, "US", AuthRegime::kNone);
    // Exactly one row fewer: none has no instrument document, so the apostille slot is dropped
    // with nothing in its place, and the other ids keep their order.
    EXPECT_EQ(none.size(), plain.size() - 1);
    std::vector<std::string> expected = ids_of(plain);
    std::erase(expected, "HAGUE_APOSTILLE");
    EXPECT_EQ(ids_of(none), expected);
  }
}

TEST(Catalogue, ExtraDocuments) {
  struct Case {
    const char* what;
    std::vector<std::string> extras;
    std::string country;
    std::optional<AuthRegime> forced;
    std::vector<std::string> appended;  // rows after the pathway's own
  };
  // US_MARRIAGE is already a pathway row, the repeated DOC_BR_CNN is added once, and "NOT_A_DOC",
  // "" and "doc_br_cnn" are no catalogue ids. Under forced ciec_16_34 the extra HAGUE_APOSTILLE
  // keeps its catalogue regime none. Regime none dropped the apostille slot, so the legalization
  // extra is new and keeps consular_or_bilateral.
  const Case cases[] = {
      {"repeats, unknown and empty ids add nothing",
       {"US_MARRIAGE", "DOC_BR_CNN", "DOC_BR_CNN", "NOT_A_DOC", "", "doc_br_cnn"},
       "",
       std::nullopt,
       {"DOC_BR_CNN if_applicable hague_apostille true asseverata"}},
      {"the EU annex is already there by substitution",
       {"DOC_EU_2016_1191_ANNEX", "DOC_FR_CNF"},
       "be",
       std::nullopt,
       {"DOC_FR_CNF if_applicable eu_2016_1191 false none"}},
      {"an extra apostille under another regime is added as it is",
       {"HAGUE_APOSTILLE"},
       "",
       AuthRegime::kCiec16_34,
       {"HAGUE_APOSTILLE if_applicable none false none"}},
      {"an extra apostille under the apostille regime is there already", {"HAGUE_APOSTILLE"}, "US", std::nullopt, {}},
      {"an extra instrument under regime none",
       {"DOC_CONSULAR_LEGALIZATION"},
       "",
       AuthRegime::kNone,
       {"DOC_CONSULAR_LEGALIZATION if_applicable consular_or_bilateral false none"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The plan without extras gives the count of the pathway's own rows; only the rows past it are
    // compared.
    const std::size_t own = documents_for_pathway(PathwayId::kJsJudicial1948, {}, c.country, c.forced).size();
    const std::vector<std::string> lines =
        row_lines(documents_for_pathway(PathwayId::kJsJudicial1948, c.extras, c.country, c.forced));
    // own is cast because iterator arithmetic takes a signed difference.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(own), lines.end()), c.appended);
  }
}

// Countries are trimmed and upper-cased for display, so " ch " shows as "CH". A forced venue_fork
// falls back to the country's default, or to hague_apostille with no country.
TEST(Catalogue, PlanRegimeAndBlock) {
  struct Case {
    std::string country;
    std::optional<AuthRegime> forced;
    std::string id;
    std::string country_shown;
    bool overlay;
  };
  const Case cases[] = {
      {"", std::nullopt, "hague_apostille", "", false},
      {" ch ", std::nullopt, "ciec_16_34", "CH", true},
      {"be", std::nullopt, "eu_2016_1191", "BE", true},
      {"IT", std::nullopt, "hague_apostille", "IT", false},
      {"MX", AuthRegime::kVenueFork, "hague_apostille", "MX", true},
      {"IT", AuthRegime::kVenueFork, "hague_apostille", "IT", false},
      {"FR", AuthRegime::kVenueFork, "eu_2016_1191", "FR", true},
      {"", AuthRegime::kVenueFork, "hague_apostille", "", false},
      {"FR", AuthRegime::kHagueApostille, "hague_apostille", "FR", true},
      {"US", AuthRegime::kConsularOrBilateral, "consular_or_bilateral", "US", false},
      {"", AuthRegime::kNone, "none", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.country + "/" + (c.forced ? std::string(to_text(*c.forced)) : "-"));
    EXPECT_EQ(to_text(resolve_auth_regime(c.country, c.forced)), c.id);
    const Json block = auth_regime_block(c.country, c.forced);
    EXPECT_EQ(keys_of(block), (std::vector<std::string>{"id", "label", "instrument", "instrument_doc_id", "country",
                                                        "forced", "overlay_note", "detail", "legal_advice"}));
    EXPECT_EQ(block["id"], c.id);
    EXPECT_EQ(block["country"], c.country_shown);
    EXPECT_EQ(block["forced"], c.forced.has_value());
    // The overlay note follows the country alone: FR keeps one even with hague_apostille forced,
    // while IT and an empty country have none.
    EXPECT_EQ(!block["overlay_note"].get<std::string>().empty(), c.overlay);
    EXPECT_EQ(block["legal_advice"], false);
    // parse_auth_regime turns the expected id back into a regime, so label, instrument doc id and
    // detail are checked against the metadata, not fixed texts.
    const Json meta = auth_regime_meta(parse_auth_regime(c.id));
    EXPECT_EQ(block["label"], meta["label"]);
    EXPECT_EQ(block["instrument_doc_id"], meta["instrument_doc_id"]);
    EXPECT_EQ(block["detail"], meta["detail"]);
  }
}

// Every pathway under every country and forced regime: the plan regime is
// never venue_fork, each id comes once, the apostille's slot holds the plan
// instrument, and rows of the venue-fork regime follow the plan.
TEST(Catalogue, InvariantsAcrossPathwaysCountriesAndRegimes) {
  // Each country with the regime it resolves to when nothing or venue_fork is forced; " ch "
  // checks trimming and case.
  const std::vector<std::pair<std::string, AuthRegime>> countries = {
      {"", AuthRegime::kHagueApostille},   {"CH", AuthRegime::kCiec16_34},      {" ch ", AuthRegime::kCiec16_34},
      {"FR", AuthRegime::kEu2016_1191},    {"BE", AuthRegime::kEu2016_1191},    {"MX", AuthRegime::kHagueApostille},
      {"IT", AuthRegime::kHagueApostille}, {"US", AuthRegime::kHagueApostille},
  };
  std::vector<std::optional<AuthRegime>> forced = {std::nullopt};
  // Besides no forced regime, each regime in AUTH_REGIME_META is tried.
  for (const RegimeSpec& regime : AUTH_REGIME_META) forced.push_back(regime.id);
  // HAGUE_APOSTILLE as an extra is appended as it is under a non-apostille plan and is already
  // present under the apostille plan. DOC_FOREIGN_IUS_SOLI_TITLE is a venue-fork entry.
  const std::vector<std::string> extras = {"DOC_FOREIGN_IUS_SOLI_TITLE", "HAGUE_APOSTILLE", "DOC_MX_COPIA_FIEL"};

  for (const PathwaySpec& pathway : PATHWAYS) {
    const std::span<const PathwayDocument> own = PATHWAY_DOCS[static_cast<std::size_t>(pathway.id)].documents;
    for (const auto& [country, by_country] : countries) {
      for (const std::optional<AuthRegime>& regime : forced) {
        SCOPED_TRACE(std::string(pathway.name) + " '" + country + "' " +
                     (regime ? std::string(to_text(*regime)) : "-"));
        // The expected plan restates resolve_auth_regime's rule: a forced regime wins unless it is
        // venue_fork.
        const AuthRegime plan = regime && *regime != AuthRegime::kVenueFork ? *regime : by_country;
        EXPECT_EQ(resolve_auth_regime(country, regime), plan);
        const Json rows = documents_for_pathway(pathway.id, extras, country, regime);
        const std::optional<std::string_view> instrument = auth_instrument_doc_id(plan);

        std::set<std::string> seen;
        std::size_t at = 0;
        // Rebuilds the expected leading rows from PATHWAY_DOCS with the same substitution, so each
        // must match in id and requirement. The ASSERT stops before indexing past the end.
        for (const PathwayDocument& entry : own) {
          std::string expected(entry.doc_id);
          if (expected == "HAGUE_APOSTILLE" && plan != AuthRegime::kHagueApostille) {
            // Under a regime without instrument no row is expected, and at does not advance.
            if (!instrument) continue;
            expected = *instrument;
          }
          ASSERT_LT(at, rows.size());
          EXPECT_EQ(rows[at]["doc_id"], expected);
          EXPECT_EQ(rows[at]["requirement"], entry.required ? "required" : "if_applicable");
          ++at;
        }
        // Every row, pathway-owned or extra, is checked for uniqueness and for resolved venue
        // forks.
        for (const Json& row : rows) {
          const std::string id = row["doc_id"];
          EXPECT_TRUE(seen.insert(id).second) << id;
          EXPECT_NE(row["auth_regime"], "venue_fork") << id;
          EXPECT_NE(row["translation"], "venue_fork") << id;
          // apostille is true exactly when the row's regime is hague_apostille, including regimes
          // taken from the plan.
          EXPECT_EQ(row["apostille"], row["auth_regime"] == "hague_apostille") << id;
          const DocumentSpec* doc = find_document(id);
          ASSERT_NE(doc, nullptr);
          if (doc->auth_regime == AuthRegime::kVenueFork) {
            EXPECT_EQ(row["auth_regime"], to_text(plan)) << id;
          } else {
            EXPECT_EQ(row["auth_regime"], to_text(doc->auth_regime)) << id;
          }
          // Only kJsAdminConsulate and kBirthRegAbroad resolve translations to consular_certified;
          // every other pathway gets asseverata.
          if (doc->translation == Translation::kVenueFork) {
            const bool consular =
                pathway.id == PathwayId::kJsAdminConsulate || pathway.id == PathwayId::kBirthRegAbroad;
            EXPECT_EQ(row["translation"], consular ? "consular_certified" : "asseverata") << id;
          }
        }
        // Rows past the pathway's own are extras and so are always if_applicable.
        for (; at < rows.size(); ++at) EXPECT_EQ(rows[at]["requirement"], "if_applicable");
      }
    }
  }
}

}  // namespace
}  // namespace mirn::citizenship
