// The citizenship research tables: pathways and their stages, the document
// catalogue, authentication regimes and foreign-title guides, soft flags,
// triage facts, red flags and routing. Plain constant records, no logic:
// tables.cc holds every id and text, the rule code refers to them by name.
//
// Every record is a research label. None of them states eligibility.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace mirn::citizenship {

using Texts = std::span<const std::string_view>;

// ---------------------------------------------------------------------------
// Pathways and stages

// Listing order, command-line choices and the order of the pathway document
// table.
enum class PathwayId {
  kBirthRegAbroad,
  kJsAdminConsulate,
  kJsAdminComune,
  kJsJudicial1948,
  kJsJudicialMinor,
  kJsJudicialLaw74,
  kNatMarriage,
  kNatResidency,
};
inline constexpr std::size_t kPathwayCount = 8;

enum class PathwayKind { kBirth, kAdmin, kJudicial, kNaturalization };
extern const std::array<std::string_view, 4> PATHWAY_KINDS;  // by PathwayKind

// What a "venue_fork" translation becomes, and what a catalogue entry may say.
enum class Translation { kNone, kVenueFork, kAsseverata, kConsularCertified };
extern const std::array<std::string_view, 4> TRANSLATIONS;  // by Translation

struct Stage {
  int step;
  std::string_view title;
  Texts actions;
  std::string_view done_when;
  Texts failure_modes;  // empty: the stage has no failure_modes key
};

struct PathwaySpec {
  PathwayId id;
  std::string_view name;  // the id text
  std::string_view title;
  std::string_view venue;
  PathwayKind kind;
  std::string_view aka;   // "" when none
  std::string_view note;  // "" when none
  // Jure-sanguinis pathways only: step 5 (its translation venue line) and
  // step 6; null for the others.
  const Stage* translate_stage;
  const Stage* filing_stage;
  // The translation of a catalogue entry whose own translation is the venue fork.
  Translation fork_translation;
};
extern const std::array<PathwaySpec, kPathwayCount> PATHWAYS;  // by PathwayId

extern const Stage STAGE_TRIAGE;                          // step 0, every pathway
extern const std::array<Stage, 2> BIRTH_STAGES;           // steps 1-2
extern const std::array<Stage, 2> NATURALIZATION_STAGES;  // steps 1-2
extern const std::array<Stage, 4> JURE_SANGUINIS_STAGES;  // steps 1-4
extern const Stage STAGE_AFTER_RECOGNITION;               // step 7, jure sanguinis

// ---------------------------------------------------------------------------
// Authentication regimes and foreign titles

enum class AuthRegime { kNone, kHagueApostille, kEu2016_1191, kCiec16_34, kConsularOrBilateral, kVenueFork };
inline constexpr std::size_t kAuthRegimeCount = 6;

struct RegimeSpec {
  AuthRegime id;
  std::string_view name;  // the id text
  std::string_view label;
  std::string_view instrument;         // "" when none
  std::string_view instrument_doc_id;  // "" when none (null in JSON)
  bool requires_apostille;
  std::string_view detail;
};
extern const std::array<RegimeSpec, kAuthRegimeCount> AUTH_REGIME_META;  // by AuthRegime

struct CountryRegime {
  std::string_view country;  // ISO 3166-1 alpha-2, upper case
  AuthRegime regime;
};
extern const std::array<CountryRegime, 14> COUNTRY_AUTH_REGIME;

struct CountryNote {
  std::string_view country;
  std::string_view note;
};
extern const std::array<CountryNote, 6> COUNTRY_OVERLAY_NOTES;

// The Swiss Convention 16 policy, recorded; nothing reads it.
inline constexpr bool CIEC_CONV_34_ITALY_NOT_PARTY = true;
inline constexpr bool CH_FORCE_CONV_16 = true;

extern const std::string_view AU_IUS_SOLI_CUTOFF;
extern const std::string_view AR_IT_DUAL_NAT_ACCORD_IN_FORCE;
extern const std::string_view AR_BA_PRENOTAMI_BOOKING_SUSPENDED_AFTER;
extern const std::string_view DO_TRANSCRIPCION_RESOLUTION;
extern const std::string_view DO_ACTA_UNICA_FROM;

struct ForeignTitleGuide {
  std::string_view country;
  std::string_view label;
  std::string_view model;
  std::string_view primary_proof;
  std::string_view corroborating;
  std::string_view derivative_red_flags;
  std::string_view pack_tip;
  std::string_view gate_code;    // "": the gate is null
  std::string_view gate_cutoff;  // "": the gate has no cutoff key
  std::string_view gate_require;
};
extern const std::array<ForeignTitleGuide, 8> FOREIGN_IUS_SOLI_GUIDES;
extern const std::array<std::string_view, 5> UNIVERSAL_CLOCK_A_QUESTIONS;
extern const std::string_view FOREIGN_TITLE_DOC_ID;
extern const std::string_view FOREIGN_TITLE_GUIDES_NOTE;

// ---------------------------------------------------------------------------
// Document catalogue

struct DocumentSpec {
  std::string_view doc_id;
  std::string_view title;
  std::string_view purpose;
  std::string_view issuing;
  bool research_ok;
  bool filing_grade;
  AuthRegime auth_regime;
  Translation translation;
  std::string_view note;
};
extern const std::array<DocumentSpec, 41> DOC_CATALOG;

struct PathwayDocument {
  std::string_view doc_id;
  bool required;  // else "if applicable"
};
struct PathwayDocuments {
  PathwayId pathway;
  std::span<const PathwayDocument> documents;  // in row order
};
extern const std::array<PathwayDocuments, kPathwayCount> PATHWAY_DOCS;  // by PathwayId

extern const std::string_view REQUIREMENT_REQUIRED;
extern const std::string_view REQUIREMENT_IF_APPLICABLE;

// ---------------------------------------------------------------------------
// Triage facts

// The TriageFacts fields, in declared order (the order of their JSON form).
enum class Fact {
  kAncestorNaturalizedBeforeNextBirth,
  kNextGenMinorAtNaturalization,
  kMaternalChildBornBefore1948,
  kMeetsLaw74ParentGrandparentExclusiveItalian,
  kFiledBefore2025_03_27Rome,
  kPreferComuneResidency,
  kParentAlreadyRecognizedItalian,
  kRegisteringMinorForeignBirth,
  kMarriageToItalian,
  kSevereNameMismatch,
  kPost1992BipolarMinorIssue,
  kPre2025ClearIntentClaim,
  kLaw74UnderConstitutionalReview,
  kMinorSezioniUniteWatch,
  kAppointmentImpossibleClaim,
  kAbroadApplicantLongHorizon,
  kItalianParentGpResidencyPlan,
  kComuneAbisClaim,
  kBeneficioArt4Track,
  kRiacquistoWindowClaim,
  kConsularAbisClaim,
  kConsularCapWatch,
  kAuBirthOnOrAfter1986_08_20,
  kBrDigitalDocOrEapostilleClaim,
  kBrNameVariantOrAportuguesamentoClaim,
  kArNaturalizationOnOrAfter1974_09_12,
  kArCabaPartidaClaim,
  kDoLibroExtranjeriaOrForeignBookClaim,
  kVeActaNotInSarenClaim,
  kVeConsularServicesDarkClaim,
  kVeNameHispanicizationClaim,
  kChCiecConv16Claim,
  kChNaturalizationDecreeClaim,
  kFrCnfNeededClaim,
  kFrEu1191FormClaim,
  kFrAlgeria1962_63Claim,
  kPeReniecOnlineBlockedClaim,
  kBeCopieNotExtraitClaim,
  kBeEidWallClaim,
  kBeArt11ThirdGenClaim,
  kBeDualNationality2008Claim,
  kMxSideaPrintoutClaim,
  kArApostilleSeatMatrixClaim,
  kArBaPrenotamiSuspendedClaim,
  kBrCrcNoInteiroTeorClaim,
  kVePubPaymentFirewallClaim,
  kDoLibroTranscripcion16914BClaim,
  kDoActaUnicaMaskClaim,
};
inline constexpr std::size_t kFactCount = 48;

struct FactSpec {
  Fact id;
  std::string_view name;  // the field name
  std::string_view meaning;
};
extern const std::array<FactSpec, kFactCount> TRIAGE_FACTS;  // by Fact

// The command line's two-valued fact switches ("--flag-x" / "--no-flag-x"),
// in registration order.
struct FactSwitch {
  std::string_view name;  // without the leading dashes
  Fact fact;
  bool inverted;  // the positive form sets the fact to false
  std::string_view help;
};
extern const std::array<FactSwitch, 44> FACT_SWITCHES;

// ---------------------------------------------------------------------------
// Red flags and routing

// A fact that must hold exactly this boolean.
struct FactTest {
  Fact fact;
  bool value = true;
};

struct RedFlagRule {
  FactTest when;
  std::optional<Fact> unless_true;  // no flag when this fact is exactly true
  std::string_view code;
  std::string_view title;
  std::string_view detail;
  std::optional<PathwayId> suggested_pathway;
  bool halt_admin;
};
extern const std::array<RedFlagRule, 7> RED_FLAG_RULES;  // in rule order

// Without an operator override, the first rule whose every condition holds
// chooses the pathway.
struct RouteRule {
  std::optional<Fact> fact;            // exactly true
  std::optional<Fact> and_fact;        // exactly true
  std::string_view raised_code;        // this red flag was raised
  std::optional<PathwayId> suggested;  // some red flag suggests this pathway
  PathwayId pathway;
  std::string_view source;
};
extern const std::array<RouteRule, 9> ROUTE_RULES;
extern const std::string_view ROUTE_SOURCE_OVERRIDE;
extern const std::string_view TRIAGE_DISCLAIMER;

// ---------------------------------------------------------------------------
// Soft flags

// Declared order.
enum class SoftFlagId {
  kLaw74Costituzionale,
  kMinorSezioniUnite,
  kApptImpossible,
  kVenueRomeCentral,
  kNat2yrParentGp,
  kCass13818Hint,
  kComuneABis,
  kBeneficioArt4,
  kRiacquistoWindow,
  kConsularABis,
  kConsularCap,
  kAuConditionalIusSoli,
  kBrDigitalDocReject,
  kBrNameVariant,
  kArDualNatAccord1974,
  kArCabaTwoPdf,
  kDoLibroExtranjeria,
  kVeActaNotDigitized,
  kVeConsularDark,
  kVeNameHispanicization,
  kChCiec16Force,
  kChClockANatDecree,
  kFrCnfNotBirthAct,
  kFrEu1191Form,
  kFrAlgeria1962_63,
  kPeOnlineBlocked,
  kBeCopieNotExtrait,
  kBeEidWall,
  kBeArt11ThirdGen,
  kBeDual2008NotRetro,
  kMxSideaReject,
  kArApostilleSeatMatrix,
  kArBaPrenotamiSuspended,
  kBrCrcNoInteiroTeor,
  kVePubPaymentFirewall,
  kDoLibroTranscripcion16914B,
  kDoActaUnicaMask,
  kAuthRegimeMismatch,
};
inline constexpr std::size_t kSoftFlagCount = 38;

struct SoftFlagSpec {
  SoftFlagId id;
  std::string_view name;  // the id text
  std::string_view title;
  // The regime-mismatch flag's texts are templates: "{country}", "{default}"
  // and "{forced}" stand for the upper-cased country and the two regime ids.
  std::string_view detail;
  std::string_view ui_posture;
  Texts evidence_doc_ids;
};
extern const std::array<SoftFlagSpec, kSoftFlagCount> SOFT_FLAGS;  // by SoftFlagId

struct SoftRule {
  std::optional<FactTest> when;
  std::optional<FactTest> or_when;
  std::string_view or_country;  // or the issuing country is this one
  bool regime_mismatch;         // the operator forced a regime against the country default
  SoftFlagId flag;
  std::optional<SoftFlagId> and_flag;  // a second flag raised by the same rule
};
extern const std::array<SoftRule, 37> SOFT_RULES;  // in rule order

extern const std::array<std::string_view, 8> APPOINTMENT_EVIDENCE_DOC_IDS;
extern const std::array<std::string_view, 2> MUNICIPAL_A_BIS_DOC_IDS;
extern const std::array<std::string_view, 4> CONSULAR_A_BIS_DOC_IDS;
extern const std::array<std::string_view, 1> BENEFICIO_DOC_IDS;
extern const std::array<std::string_view, 1> LETT_D_RESIDENCY_DOC_IDS;
extern const std::array<std::string_view, 2> MINOR_SSUU_EVIDENCE_DOC_IDS;
extern const std::array<std::string_view, 3> BR_CNN_EVIDENCE_DOC_IDS;
extern const std::array<std::string_view, 1> LAW74_CJEU_EVIDENCE_DOC_IDS;
extern const std::array<std::string_view, 1> CH_CONV16_DOC_IDS;
extern const std::array<std::string_view, 1> CH_CLOCK_A_DOC_IDS;
extern const std::array<std::string_view, 1> FR_CNF_DOC_IDS;
extern const std::array<std::string_view, 1> FR_EU_1191_DOC_IDS;
extern const std::array<std::string_view, 1> PE_PROXY_DOC_IDS;
extern const std::array<std::string_view, 1> BE_COPIE_DOC_IDS;
extern const std::array<std::string_view, 2> BE_EU_1191_DOC_IDS;
extern const std::array<std::string_view, 2> BE_ART11_DOC_IDS;
extern const std::array<std::string_view, 1> MX_COPIA_FIEL_DOC_IDS;
extern const std::array<std::string_view, 1> AR_APOSTILLE_DOC_IDS;
extern const std::array<std::string_view, 2> AR_BA_BOOKING_DOC_IDS;

extern const std::string_view BE_DUAL_NATIONALITY_FROM;
extern const std::string_view ORD_147_CJEU_QUESITO_IT;
extern const std::string_view ORD_147_CJEU_QUESITO_EN;

struct CourtEntry {
  std::string_view body;
  std::string_view role;
};
extern const std::array<CourtEntry, 2> COURT_GLOSSARY;

// ---------------------------------------------------------------------------
// Messages and fixed lines of the commands

extern const std::string_view INVALID_PATHWAY_SUFFIX;  // after the value as a literal
extern const std::string_view INVALID_REGIME_SUFFIX;
extern const std::string_view NO_INSTRUMENT_MARK;  // the regime listing's empty instrument cell
extern const std::string_view AUTH_REGIMES_CLOSING;

// ---------------------------------------------------------------------------
// The citizenship plan: its files, document status and fixed texts

extern const std::string_view PLAYBOOK_DIR;    // the project's folder of plans
extern const std::string_view PLAN_NAME;       // citizenship-plan.json
extern const std::string_view MD_NAME;         // CITIZENSHIP.md
extern const std::string_view FIND_PLAN_NAME;  // the find plan beside them
// A damaged plan is kept as PLAN_NAME, this, and a UTC stamp.
extern const std::string_view DAMAGED_PLAN_SUFFIX;

inline constexpr int PLAN_SCHEMA_VERSION = 2;
extern const std::string_view PLAN_CONFIDENCE;
extern const std::string_view PLAN_NOTE;
extern const std::string_view FIND_CONTEXT_NOTE;

// The canonical status tokens, in order; the first is a document's status
// until one is recorded.
extern const std::array<std::string_view, 11> DOC_STATUSES;
struct StatusAlias {
  std::string_view alias;
  std::string_view canonical;
};
// Older words, accepted and stored as their canonical token.
extern const std::array<StatusAlias, 4> STATUS_ALIASES;

// Messages; "{name}" stands for a value.
extern const std::string_view NO_PLAN_YET;  // {project_id}
extern const std::string_view PLAN_NOT_OBJECT;
extern const std::string_view INVALID_STATUS;  // {status} as a literal, {expected}
extern const std::string_view DOC_ID_REQUIRED;
extern const std::string_view UNKNOWN_DOC_ID;  // {doc_id} as a literal
extern const std::string_view NOT_UTF8;        // {path}, {detail}
extern const std::string_view FACTS_NOT_OBJECT;
extern const std::string_view DOC_REQUIRES_SET;
extern const std::string_view SET_REQUIRES_DOC;
extern const std::string_view CHECKLIST_SUMMARY;   // {pathway}, {red_flags}, {markdown}
extern const std::string_view CHECKLIST_JSON;      // {plan}
extern const std::string_view PREVIOUS_PLAN_KEPT;  // {file}

// CITIZENSHIP.md, block by block; "{name}" stands for a field of the plan.
struct MarkdownHead {
  std::string_view title, planned, disclaimer, pathway_heading, pathway_id, pathway_title, pathway_venue, triage_source;
};
extern const MarkdownHead MD_HEAD;
struct MarkdownFind {
  std::string_view heading, subject, unknown;
};
extern const MarkdownFind MD_FIND;
struct MarkdownRedFlags {
  std::string_view heading, flag, halt_admin, detail, suggested_pathway, admin_halted;
};
extern const MarkdownRedFlags MD_RED_FLAGS;
struct MarkdownSoftFlags {
  std::string_view heading, do_not_conflate, flag, detail, ui_posture, evidence_docs;
};
extern const MarkdownSoftFlags MD_SOFT_FLAGS;
struct MarkdownCourt {
  std::string_view heading, entry;
};
extern const MarkdownCourt MD_COURT;
struct MarkdownGuides {
  std::string_view heading, intro, question, country, model, primary_proof, corroborating, derivative_red_flags,
      pack_tip, gate;
};
extern const MarkdownGuides MD_GUIDES;
struct MarkdownRegime {
  std::string_view heading, regime, instrument, instrument_doc_id, country, no_instrument, no_country, forced,
      not_forced, detail, overlay, closing;
};
extern const MarkdownRegime MD_REGIME;
struct MarkdownDocuments {
  std::string_view heading, table_head, table_rule, table_row, no_regime, regime, filing_grade, research_only, section,
      status, status_note, status_updated, purpose, issuing, note;
};
extern const MarkdownDocuments MD_DOCUMENTS;
struct MarkdownStages {
  std::string_view heading, stage, action, done_when, failure_mode;
};
extern const MarkdownStages MD_STAGES;
extern const std::array<std::string_view, 9> MD_CLOSING;  // the last lines, before the final empty one

// ---------------------------------------------------------------------------
// Buyer glossary

struct GlossaryEntry {
  std::string_view term_en;
  std::string_view term_it;
  std::string_view plain;
  std::string_view see_also_path;  // appended to the guides address
};
extern const std::array<GlossaryEntry, 15> BUYER_GLOSSARY;
extern const std::string_view GLOSSARY_HEADING;
extern const std::string_view GLOSSARY_TABLE_HEAD;
extern const std::string_view GLOSSARY_TABLE_RULE;
extern const std::string_view GLOSSARY_ROW;   // {term_en}, {term_it}, {plain}
extern const std::string_view GLOSSARY_FULL;  // {base}

}  // namespace mirn::citizenship
