// Consistency of the research tables: every reference resolves, every enum
// stands at its own index, and the rules' invariants hold row by row.
#include "citizenship/tables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "citizenship/catalogue.h"
#include "common/text.h"

namespace mirn::citizenship {
namespace {

// True when find_document resolves the id; every check below that needs a table's text reference
// to name a real catalogue row uses this.
bool in_catalogue(std::string_view doc_id) { return find_document(doc_id) != nullptr; }

// Each row's id, cast to an index, must equal the row's position, so code can index PATHWAYS,
// PATHWAY_DOCS, AUTH_REGIME_META, TRIAGE_FACTS and SOFT_FLAGS directly by enum value, as the later
// tests do with SOFT_FLAGS[static_cast<std::size_t>(...)].
TEST(Tables, EnumsIndexTheirTables) {
  for (std::size_t i = 0; i < PATHWAYS.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(PATHWAYS[i].id), i);
    // PATHWAY_DOCS is walked with PATHWAYS' size, so it needs at least that many rows, and row i
    // must belong to pathway i.
    EXPECT_EQ(static_cast<std::size_t>(PATHWAY_DOCS[i].pathway), i);
  }
  for (std::size_t i = 0; i < AUTH_REGIME_META.size(); ++i)
    EXPECT_EQ(static_cast<std::size_t>(AUTH_REGIME_META[i].id), i);
  for (std::size_t i = 0; i < TRIAGE_FACTS.size(); ++i) EXPECT_EQ(static_cast<std::size_t>(TRIAGE_FACTS[i].id), i);
  for (std::size_t i = 0; i < SOFT_FLAGS.size(); ++i) EXPECT_EQ(static_cast<std::size_t>(SOFT_FLAGS[i].id), i);
}

TEST(Tables, IdsAreUniqueAndUpperCase) {
  std::set<std::string_view> ids;
  for (const DocumentSpec& doc : DOC_CATALOG) {
    // set::insert returns false in .second for a repeat, and the failure message then names the
    // duplicated id.
    EXPECT_TRUE(ids.insert(doc.doc_id).second) << doc.doc_id;
    // An id passes only if it is already upper case, that is, if text::upper leaves it unchanged.
    EXPECT_EQ(text::upper(doc.doc_id), doc.doc_id);
  }
  std::set<std::string_view> facts;
  for (const FactSpec& fact : TRIAGE_FACTS) EXPECT_TRUE(facts.insert(fact.name).second) << fact.name;
  std::set<std::string_view> flags;
  for (const SoftFlagSpec& flag : SOFT_FLAGS) EXPECT_TRUE(flags.insert(flag.name).second) << flag.name;
}

TEST(Tables, EveryCatalogueEntryIsEitherResearchOrFiling) {
  for (const DocumentSpec& doc : DOC_CATALOG) {
    // Exactly one of research_ok and filing_grade must be set; both true or both false fails.
    EXPECT_NE(doc.research_ok, doc.filing_grade) << doc.doc_id;
    EXPECT_FALSE(doc.title.empty() || doc.purpose.empty() || doc.issuing.empty()) << doc.doc_id;
    EXPECT_NE(doc.translation, Translation::kConsularCertified) << doc.doc_id;  // only a plan row says so
  }
}

TEST(Tables, PathwayListsNameCatalogueEntriesAndRequireTheApostille) {
  for (const PathwayDocuments& list : PATHWAY_DOCS) {
    std::set<std::string_view> seen;
    int apostilles = 0;
    for (const PathwayDocument& entry : list.documents) {
      // Within one pathway list, each document must exist in the catalogue and appear only once.
      EXPECT_TRUE(in_catalogue(entry.doc_id)) << entry.doc_id;
      EXPECT_TRUE(seen.insert(entry.doc_id).second) << entry.doc_id;
      if (entry.doc_id == "HAGUE_APOSTILLE") {
        ++apostilles;
        // A listed apostille must be required, and the count after the loop demands exactly one in
        // every list.
        EXPECT_TRUE(entry.required);
      }
      // The instruments and the country documents come only by substitution
      // or as evidence.
      const DocumentSpec* doc = find_document(entry.doc_id);
      // ASSERT ends the test here if the lookup failed, before the pointer subtraction below would
      // use a null pointer.
      ASSERT_NE(doc, nullptr);
      // The pointer difference is the entry's index in DOC_CATALOG, so a pathway list may name
      // only one of the first 33 rows; inserting catalogue rows ahead of that point changes which
      // entries pass.
      EXPECT_LT(doc - DOC_CATALOG.data(), 33) << entry.doc_id;
    }
    EXPECT_EQ(apostilles, 1) << static_cast<int>(list.pathway);
  }
}

TEST(Tables, EvidenceAndInstrumentsAreCatalogueIds) {
  for (const SoftFlagSpec& flag : SOFT_FLAGS) {
    // Every evidence id that a soft flag cites must resolve in the catalogue.
    for (std::string_view id : flag.evidence_doc_ids) EXPECT_TRUE(in_catalogue(id)) << flag.name << " " << id;
  }
  for (const RegimeSpec& regime : AUTH_REGIME_META) {
    // A regime with no instrument document is skipped rather than failed.
    if (regime.instrument_doc_id.empty()) continue;
    const DocumentSpec* doc = find_document(regime.instrument_doc_id);
    ASSERT_NE(doc, nullptr) << regime.name;
    // An instrument other than the apostille is authenticated by its own regime.
    if (regime.id != AuthRegime::kHagueApostille) {
      // Only the apostille's instrument is exempt, so its document may carry a different regime.
      EXPECT_EQ(doc->auth_regime, regime.id) << regime.name;
    }
  }
  EXPECT_TRUE(in_catalogue(FOREIGN_TITLE_DOC_ID));
}

TEST(Tables, CountryDefaultsAreConcreteRegimes) {
  for (const CountryRegime& entry : COUNTRY_AUTH_REGIME) {
    EXPECT_EQ(text::upper(entry.country), entry.country);
    // A country code is exactly two upper-case characters.
    EXPECT_EQ(entry.country.size(), 2u);
    // A country's default may only be one of these three regimes.
    EXPECT_TRUE(entry.regime == AuthRegime::kHagueApostille || entry.regime == AuthRegime::kEu2016_1191 ||
                entry.regime == AuthRegime::kCiec16_34)
        << entry.country;
  }
  for (const CountryNote& note : COUNTRY_OVERLAY_NOTES) {
    // A country with an overlay note must also have a row in COUNTRY_AUTH_REGIME.
    const bool listed = std::any_of(COUNTRY_AUTH_REGIME.begin(), COUNTRY_AUTH_REGIME.end(),
                                    [&](const CountryRegime& entry) { return entry.country == note.country; });
    EXPECT_TRUE(listed) << note.country;
  }
}

TEST(Tables, GuidesCarryTheirDatesAndGates) {
  for (const ForeignTitleGuide& guide : FOREIGN_IUS_SOLI_GUIDES) {
    // A gate requirement and a gate code come together: both empty or both set.
    EXPECT_EQ(guide.gate_require.empty(), guide.gate_code.empty()) << guide.country;
    if (!guide.gate_cutoff.empty()) {
      // When a guide has a cutoff, its requirement text must quote that cutoff verbatim.
      EXPECT_NE(guide.gate_require.find(guide.gate_cutoff), std::string::npos);
    }
  }
  const auto contains = [](std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
  };
  // These fixed positions pin the order of FOREIGN_IUS_SOLI_GUIDES; reordering that table means
  // updating them.
  const ForeignTitleGuide& ar = FOREIGN_IUS_SOLI_GUIDES[2];
  const ForeignTitleGuide& au = FOREIGN_IUS_SOLI_GUIDES[5];
  const ForeignTitleGuide& dom = FOREIGN_IUS_SOLI_GUIDES[7];
  EXPECT_EQ(ar.gate_cutoff, AR_IT_DUAL_NAT_ACCORD_IN_FORCE);
  EXPECT_EQ(au.gate_cutoff, AU_IUS_SOLI_CUTOFF);
  // The model and tip texts must embed the same constants the gates use, so changing a constant
  // without its texts fails here.
  EXPECT_TRUE(contains(ar.model, AR_IT_DUAL_NAT_ACCORD_IN_FORCE));
  EXPECT_TRUE(contains(ar.pack_tip, AR_BA_PRENOTAMI_BOOKING_SUSPENDED_AFTER));
  EXPECT_TRUE(contains(au.model, AU_IUS_SOLI_CUTOFF));
  EXPECT_TRUE(contains(dom.model, DO_TRANSCRIPCION_RESOLUTION));
  EXPECT_TRUE(contains(dom.pack_tip, DO_ACTA_UNICA_FROM));
}

TEST(Tables, FlagTextsStayResearchLabels) {
  for (const SoftFlagSpec& flag : SOFT_FLAGS) {
    // Every flag detail must end with this exact sentence, em dash included.
    EXPECT_TRUE(flag.detail.ends_with("Soft research label only — never an eligibility verdict.")) << flag.name;
    EXPECT_FALSE(flag.title.empty() || flag.ui_posture.empty()) << flag.name;
    // The UI posture must fit on a single line.
    EXPECT_FALSE(text::has_line_boundary(flag.ui_posture)) << flag.name;
  }
  // Indexing by the enum relies on the id-equals-index rule checked in the first test.
  const SoftFlagSpec& law74 = SOFT_FLAGS[static_cast<std::size_t>(SoftFlagId::kLaw74Costituzionale)];
  EXPECT_NE(law74.detail.find(ORD_147_CJEU_QUESITO_IT), std::string::npos);
  EXPECT_NE(law74.detail.find(ORD_147_CJEU_QUESITO_EN), std::string::npos);
  // The first COURT_GLOSSARY entry must quote the same question in both languages, as the law-74
  // flag does.
  EXPECT_NE(COURT_GLOSSARY[0].role.find(ORD_147_CJEU_QUESITO_IT), std::string::npos);
  EXPECT_NE(COURT_GLOSSARY[0].role.find(ORD_147_CJEU_QUESITO_EN), std::string::npos);
  const SoftFlagSpec& be = SOFT_FLAGS[static_cast<std::size_t>(SoftFlagId::kBeDual2008NotRetro)];
  EXPECT_NE(be.detail.find(BE_DUAL_NATIONALITY_FROM), std::string::npos);
}

TEST(Tables, EveryFlagIsRaisedByExactlyOneRule) {
  std::multiset<SoftFlagId> raised;
  for (const SoftRule& rule : SOFT_RULES) {
    raised.insert(rule.flag);
    // A rule may raise a second flag through and_flag, and both flags count.
    if (rule.and_flag) raised.insert(*rule.and_flag);
    // A rule has no when condition exactly when it is a regime-mismatch rule.
    EXPECT_EQ(rule.regime_mismatch, !rule.when.has_value());
  }
  // A multiset keeps repeats, so a flag raised by two rules, or by none, fails.
  for (const SoftFlagSpec& flag : SOFT_FLAGS) EXPECT_EQ(raised.count(flag.id), 1u) << flag.name;
}

TEST(Tables, FactSwitchesSetDistinctFields) {
  std::set<Fact> set;
  std::set<std::string_view> names;
  for (const FactSwitch& fact_switch : FACT_SWITCHES) {
    EXPECT_TRUE(set.insert(fact_switch.fact).second) << fact_switch.name;
    EXPECT_TRUE(names.insert(fact_switch.name).second) << fact_switch.name;
    EXPECT_TRUE(fact_switch.name.starts_with("flag-")) << fact_switch.name;
    // The law-74 fact must be inverted, and it is the only one that may be.
    EXPECT_EQ(fact_switch.inverted, fact_switch.fact == Fact::kMeetsLaw74ParentGrandparentExclusiveItalian);
  }
  // The four facts without a switch come only from a facts file.
  for (Fact fact : {Fact::kFiledBefore2025_03_27Rome, Fact::kParentAlreadyRecognizedItalian,
                    Fact::kRegisteringMinorForeignBirth, Fact::kMarriageToItalian}) {
    // A count of zero confirms that no switch sets these facts.
    EXPECT_EQ(set.count(fact), 0u);
  }
}

TEST(Tables, RoutingEndsWithARuleThatAlwaysApplies) {
  const RouteRule& last = ROUTE_RULES.back();
  // The last route rule has no condition of any kind, which lets triage_pathway use its find_if
  // result without checking for end.
  EXPECT_FALSE(last.fact || last.and_fact || last.suggested || !last.raised_code.empty());
  const auto raisable = [](std::string_view code) {
    return std::any_of(RED_FLAG_RULES.begin(), RED_FLAG_RULES.end(),
                       [&](const RedFlagRule& rule) { return rule.code == code; });
  };
  for (const RouteRule& rule : ROUTE_RULES) {
    if (!rule.raised_code.empty()) {
      // Each raised_code that a route rule waits for must be a code some red-flag rule can
      // produce; otherwise that route rule could never apply.
      EXPECT_TRUE(raisable(rule.raised_code)) << rule.raised_code;
    }
  }
}

}  // namespace
}  // namespace mirn::citizenship
