/*
 * Exercises soft-flag collection through TriageFacts built from JSON, as a plan would supply them.
 * The tests cover the flags each fact raises alone, that only an exact boolean true counts, the
 * Swiss country trigger, the forced-regime mismatch and its filled text, output in rule order, the
 * first-appearance evidence union and the JSON form. Flags are compared by their code names, so
 * the expected lists read as the table's names.
 */
#include "citizenship/soft_flags.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/testing/harness.h"

namespace mirn::citizenship {
namespace {

using mirn::testing::keys_of;

using Codes = std::vector<std::string>;

// Reduces flags to their code names so that whole results compare as plain string lists.
Codes codes_of(const std::vector<SoftFlag>& flags) {
  Codes codes;
  for (const SoftFlag& flag : flags) codes.push_back(std::string(to_text(flag.code)));
  return codes;
}

// The country and regime default to none, so a facts-only case checks fact rules in isolation.
Codes codes_for(const Json& facts, std::string_view country = {}, std::optional<AuthRegime> regime = std::nullopt) {
  return codes_of(collect_soft_flags(TriageFacts::from_json(facts), country, regime));
}

TEST(SoftFlags, NothingWithoutFactsCountryOrRegime) {
  EXPECT_EQ(codes_for(Json::object()), Codes{});
  EXPECT_EQ(evidence_doc_ids_for_facts(TriageFacts()), std::vector<std::string>{});
  EXPECT_EQ(soft_flags_to_json(TriageFacts()), Json::array());
}

// Each fact alone, exactly true: the flags its rule raises.
TEST(SoftFlags, EachFactRaisesItsOwnFlags) {
  struct Case {
    const char* fact;
    Codes codes;
  };
  // Facts with empty lists raise nothing when set alone.
  // meets_law74_parent_grandparent_exclusive_italian is one of them, because its rule fires when
  // it is false.
  const Case cases[] = {
      {"ancestor_naturalized_before_next_birth", {}},
      {"next_gen_minor_at_naturalization", {"SF_MINOR_SEZIONI_UNITE"}},
      {"maternal_child_born_before_1948", {}},
      {"meets_law74_parent_grandparent_exclusive_italian", {}},
      {"filed_before_2025_03_27_rome", {}},
      {"prefer_comune_residency", {}},
      {"parent_already_recognized_italian", {}},
      {"registering_minor_foreign_birth", {}},
      {"marriage_to_italian", {}},
      {"severe_name_mismatch", {}},
      {"post_1992_bipolar_minor_issue", {}},
      {"pre_2025_clear_intent_claim", {}},
      {"law74_under_constitutional_review", {"SF_LAW74_COSTITUZIONALE"}},
      {"minor_sezioni_unite_watch", {"SF_MINOR_SEZIONI_UNITE"}},
      {"appointment_impossible_claim", {"SF_APPT_IMPOSSIBLE", "SF_CASS_13818_HINT"}},
      {"abroad_applicant_long_horizon", {"SF_VENUE_ROME_CENTRAL"}},
      {"italian_parent_gp_residency_plan", {"SF_NAT_2YR_PARENT_GP"}},
      {"comune_abis_claim", {"SF_COMUNE_A_BIS"}},
      {"beneficio_art4_track", {"SF_BENEFICIO_ART4"}},
      {"riacquisto_window_claim", {"SF_RIACQUISTO_WINDOW"}},
      {"consular_abis_claim", {"SF_CONSULAR_A_BIS"}},
      {"consular_cap_watch", {"SF_CONSULAR_CAP"}},
      {"au_birth_on_or_after_1986_08_20", {"SF_AU_CONDITIONAL_IUS_SOLI"}},
      {"br_digital_doc_or_eapostille_claim", {"SF_BR_DIGITAL_DOC_REJECT"}},
      {"br_name_variant_or_aportuguesamento_claim", {"SF_BR_NAME_VARIANT"}},
      {"ar_naturalization_on_or_after_1974_09_12", {"SF_AR_DUAL_NAT_ACCORD_1974"}},
      {"ar_caba_partida_claim", {"SF_AR_CABA_TWO_PDF"}},
      {"do_libro_extranjeria_or_foreign_book_claim", {"SF_DO_LIBRO_EXTRANJERIA"}},
      {"ve_acta_not_in_saren_claim", {"SF_VE_ACTA_NOT_DIGITIZED"}},
      {"ve_consular_services_dark_claim", {"SF_VE_CONSULAR_DARK"}},
      {"ve_name_hispanicization_claim", {"SF_VE_NAME_HISPANICIZATION"}},
      {"ch_ciec_conv16_claim", {"SF_CH_CIEC_16_FORCE"}},
      {"ch_naturalization_decree_claim", {"SF_CH_CLOCK_A_NAT_DECREE"}},
      {"fr_cnf_needed_claim", {"SF_FR_CNF_NOT_BIRTH_ACT"}},
      {"fr_eu_1191_form_claim", {"SF_FR_EU_1191_FORM"}},
      {"fr_algeria_1962_63_claim", {"SF_FR_ALGERIA_1962_63"}},
      {"pe_reniec_online_blocked_claim", {"SF_PE_ONLINE_BLOCKED"}},
      {"be_copie_not_extrait_claim", {"SF_BE_COPIE_NOT_EXTRAIT"}},
      {"be_eid_wall_claim", {"SF_BE_EID_WALL"}},
      {"be_art11_third_gen_claim", {"SF_BE_ART11_THIRD_GEN"}},
      {"be_dual_nationality_2008_claim", {"SF_BE_DUAL_2008_NOT_RETRO"}},
      {"mx_sidea_printout_claim", {"SF_MX_SIDEA_REJECT"}},
      {"ar_apostille_seat_matrix_claim", {"SF_AR_APOSTILLE_SEAT_MATRIX"}},
      {"ar_ba_prenotami_suspended_claim", {"SF_AR_BA_PRENOTAMI_SUSPENDED"}},
      {"br_crc_no_inteiro_teor_claim", {"SF_BR_CRC_NO_INTEIRO_TEOR"}},
      {"ve_pub_payment_firewall_claim", {"SF_VE_PUB_PAYMENT_FIREWALL"}},
      {"do_libro_transcripcion_16914_b_claim", {"SF_DO_LIBRO_TRANSCRIPCION_16914_B"}},
      {"do_acta_unica_mask_claim", {"SF_DO_ACTA_UNICA_MASK"}},
  };
  // Every fact must have a case, so adding a fact to TRIAGE_FACTS fails here until it is listed.
  ASSERT_EQ(std::size(cases), kFactCount);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fact);
    EXPECT_EQ(codes_for({{c.fact, true}}), c.codes);
  }
  // The law-74 test fires when it fails, whatever the review fact says.
  EXPECT_EQ(codes_for({{"meets_law74_parent_grandparent_exclusive_italian", false}}), Codes{"SF_LAW74_COSTITUZIONALE"});
  // Even with the review fact explicitly false, the failing law-74 test alone still raises the
  // flag.
  EXPECT_EQ(codes_for({{"meets_law74_parent_grandparent_exclusive_italian", false},
                       {"law74_under_constitutional_review", false}}),
            Codes{"SF_LAW74_COSTITUZIONALE"});
}

TEST(SoftFlags, OnlyExactBooleansFire) {
  // Strings, numbers, containers, null and the empty text never equal the boolean true, so none of
  // them may raise a flag.
  const Json values[] = {"true",  "false", 1, 0, 1.0, Json::array({true}), Json::object({{"value", true}}),
                         nullptr, "yes",   ""};
  // Each value is tried on every fact, so a new fact is covered automatically.
  for (const FactSpec& fact : TRIAGE_FACTS) {
    for (const Json& value : values) {
      SCOPED_TRACE(std::string(fact.name) + " = " + value.dump());
      EXPECT_EQ(codes_for({{std::string(fact.name), value}}), Codes{});
    }
  }
  // Unknown keys, and flag codes used as fact names, are ignored.
  EXPECT_EQ(codes_for({{"unknown_key", true}, {"SF_CONSULAR_CAP", true}}), Codes{});
  // A facts value that is not an object yields no flags rather than a failure.
  EXPECT_EQ(codes_for(Json::array({Json::object({{"consular_cap_watch", true}})})), Codes{});
}

TEST(SoftFlags, SwissCountryForcesTheConvention16Extract) {
  // The country trigger uses the normalized code, so every spelling of CH raises the Swiss flag.
  for (const char* country : {"CH", "ch", " ch ", "ch\t", "\u00a0cH"}) {
    SCOPED_TRACE(country);
    EXPECT_EQ(codes_for(Json::object(), country), Codes{"SF_CH_CIEC_16_FORCE"});
  }
  // Near-miss codes, an empty code and another country raise nothing.
  for (const char* country : {"C H", "CHE", "", "FR"}) EXPECT_EQ(codes_for(Json::object(), country), Codes{});
  // The claim and the country together still raise one flag.
  EXPECT_EQ(codes_for({{"ch_ciec_conv16_claim", true}}, "CH"), Codes{"SF_CH_CIEC_16_FORCE"});
}

TEST(SoftFlags, RegimeForcedAgainstTheCountryDefault) {
  struct Case {
    std::string country;
    std::optional<AuthRegime> forced;
    bool raised;
  };
  // Raised only when the country has a listed default that differs from the forced regime. Not
  // raised when the forced regime equals the default, is venue_fork or is absent, or when the
  // country is unlisted (IT) or blank. A placeholder-shaped code is just an unlisted country.
  const Case cases[] = {
      {"FR", AuthRegime::kHagueApostille, true},
      {" fr ", AuthRegime::kNone, true},
      {"US", AuthRegime::kEu2016_1191, true},
      {"FR", AuthRegime::kEu2016_1191, false},
      {"FR", AuthRegime::kVenueFork, false},  // no override: the plan keeps the country default
      {"FR", std::nullopt, false},
      {"IT", AuthRegime::kHagueApostille, false},
      {"", AuthRegime::kHagueApostille, false},
      {"{forced}", AuthRegime::kHagueApostille, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.country);
    const Codes codes = codes_for(Json::object(), c.country, c.forced);
    EXPECT_EQ(codes, c.raised ? Codes{"SF_AUTH_REGIME_MISMATCH"} : Codes{});
  }

  // The input is padded lower case to show that the filled text uses the normalized "FR".
  const std::vector<SoftFlag> flags = collect_soft_flags(TriageFacts(), " fr ", AuthRegime::kHagueApostille);
  ASSERT_EQ(flags.size(), 1u);
  EXPECT_EQ(flags[0].ui_posture,
            "FR default eu_2016_1191 \u2192 forced hague_apostille; confirm with the competent office.");
  EXPECT_TRUE(flags[0].detail.starts_with(
      "Operator forced **hague_apostille** for **FR**, whose Mirn default is **eu_2016_1191**. "))
      << flags[0].detail;
  EXPECT_TRUE(flags[0].detail.ends_with("never an eligibility verdict."));
  EXPECT_EQ(flags[0].title, "Authentication regime overridden against the country default");
  // The mismatch flag names no evidence documents, so it never adds to evidence_doc_ids_for_facts.
  EXPECT_TRUE(flags[0].evidence_doc_ids.empty());
}

TEST(SoftFlags, RuleOrderNotDeclaredOrder) {
  const Json facts = {{"appointment_impossible_claim", true},
                      {"riacquisto_window_claim", true},
                      {"law74_under_constitutional_review", true},
                      {"ar_ba_prenotami_suspended_claim", true}};
  // The expected order follows SOFT_RULES, not the order of the facts: the country rule's CH flag
  // and the mismatch flag fall between fact flags, and the appointment rule's companion follows it
  // directly.
  EXPECT_EQ(codes_for(facts, "ch", AuthRegime::kHagueApostille),
            (Codes{"SF_LAW74_COSTITUZIONALE", "SF_CH_CIEC_16_FORCE", "SF_AR_BA_PRENOTAMI_SUSPENDED",
                   "SF_AUTH_REGIME_MISMATCH", "SF_APPT_IMPOSSIBLE", "SF_CASS_13818_HINT", "SF_RIACQUISTO_WINDOW"}));
}

TEST(SoftFlags, EvidenceUnionKeepsFirstAppearance) {
  struct Case {
    Json facts;
    std::string country;
    std::vector<std::string> ids;
  };
  // The second and third cases differ only by the Argentine flag, which comes earlier in rule
  // order. Its ids (screenshot, correspondence) therefore come first, and the appointment flag's
  // repeats of them are dropped. In the last case, a country alone contributes the Convention 16
  // extract.
  const Case cases[] = {
      {{{"br_name_variant_or_aportuguesamento_claim", true}, {"next_gen_minor_at_naturalization", true}},
       "",
       {"DOC_SSUU_24045_CITATION", "DOC_FOREIGN_IUS_SOLI_TITLE", "DOC_BR_CNN"}},
      {{{"appointment_impossible_claim", true}},
       "",
       {"DOC_PRENOTAMI_SCREENSHOT", "DOC_PRENOTAMI_ACCOUNT_EMAIL", "DOC_PRENOTAMI_CONFIRM_EMAIL",
        "DOC_CONSULAR_SECTION_EMAIL", "DOC_CONSULATE_CORRESPONDENCE", "DOC_CONSULATE_WAITLIST",
        "DOC_EMBASSY_SUSPENSION_NOTICE", "DOC_GDPR_ART15_PACKET"}},
      {{{"ar_ba_prenotami_suspended_claim", true}, {"appointment_impossible_claim", true}},
       "",
       {"DOC_PRENOTAMI_SCREENSHOT", "DOC_CONSULATE_CORRESPONDENCE", "DOC_PRENOTAMI_ACCOUNT_EMAIL",
        "DOC_PRENOTAMI_CONFIRM_EMAIL", "DOC_CONSULAR_SECTION_EMAIL", "DOC_CONSULATE_WAITLIST",
        "DOC_EMBASSY_SUSPENSION_NOTICE", "DOC_GDPR_ART15_PACKET"}},
      {{{"be_copie_not_extrait_claim", true}, {"be_art11_third_gen_claim", true}, {"be_eid_wall_claim", true}},
       "",
       {"DOC_BE_COPIE_INTEGRALE", "DOC_EU_2016_1191_ANNEX", "DOC_FOREIGN_IUS_SOLI_TITLE"}},
      {{{"consular_abis_claim", true}, {"comune_abis_claim", true}},
       "",
       {"DOC_COMUNE_APPT_NOTICE", "DOC_DOMANDA_PROTOCOL", "DOC_PRENOTAMI_CONFIRM_EMAIL", "DOC_CONSULAR_SECTION_EMAIL",
        "DOC_FEE_600_PROOF"}},
      {Json::object(), "CH", {"DOC_CIEC_CONV16_EXTRACT"}},
  };
  // Only the default regime (none) is used, so the mismatch flag never contributes here.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.facts.dump());
    EXPECT_EQ(evidence_doc_ids_for_facts(TriageFacts::from_json(c.facts), c.country), c.ids);
  }
}

TEST(SoftFlags, JsonForm) {
  // A single fact gives a single flag, whose key order and fixed legal_advice false are checked.
  const Json dicts = soft_flags_to_json(TriageFacts::from_json({{"mx_sidea_printout_claim", true}}));
  ASSERT_EQ(dicts.size(), 1u);
  EXPECT_EQ(keys_of(dicts[0]),
            (std::vector<std::string>{"code", "title", "detail", "ui_posture", "evidence_doc_ids", "legal_advice"}));
  EXPECT_EQ(dicts[0]["code"], "SF_MX_SIDEA_REJECT");
  EXPECT_EQ(dicts[0]["title"], "Mexico \u2014 SIDEA printout rejected; state apostille on the copia fiel");
  EXPECT_EQ(dicts[0]["evidence_doc_ids"], Json::array({"DOC_MX_COPIA_FIEL"}));
  EXPECT_EQ(dicts[0]["legal_advice"], false);
  // A flag with no evidence documents serializes them as an empty array, not null.
  EXPECT_EQ(soft_flags_to_json(TriageFacts::from_json({{"consular_cap_watch", true}}))[0]["evidence_doc_ids"],
            Json::array());

  const Json glossary = court_glossary();
  ASSERT_EQ(glossary.size(), 2u);
  EXPECT_EQ(glossary[0]["body"], "Corte Costituzionale");
  EXPECT_EQ(glossary[1]["body"], "Corte di Cassazione");
  // The first key of a glossary item is body, matching the order court_glossary inserts.
  EXPECT_EQ(glossary[1].begin().key(), "body");
}

}  // namespace
}  // namespace mirn::citizenship
