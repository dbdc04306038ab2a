/*
 * Constant data of the citizenship checklist: pathways and their stages, authentication regimes
 * with country defaults and overlays, foreign-title guides, the document catalogue with each
 * pathway's list, triage facts and their switches, red-flag, routing and soft-flag rules, markdown
 * templates, status tokens and messages. The tables point at one another by id strings and enum
 * values, so a document id, red-flag code or pathway must be spelled alike everywhere. Shared
 * fragments are macros pasted into adjacent literals and undefined at the end. Array sizes are
 * written by hand.
 */
#include "citizenship/tables.h"

namespace mirn::citizenship {

// Fragments that several texts quote; string-literal pasting keeps one
// spelling of each.
#define AU_CUTOFF "1986-08-20"
// Adjacent string literals are joined at compile time, so each fragment is spelled once and
// reaches every guide, switch and soft-flag text that quotes it, as well as the named string_view
// copies further down. Editing a value here changes all of them together, and none can drift from
// another.
#define AR_ACCORD "1974-09-12"
#define AR_BA_SUSPENDED "2025-03-28"
#define DO_RESOLUTION "13-2024"
#define DO_ACTA_UNICA "Jul 2025"
#define BE_DUAL_FROM "2008-04-28"
// The two language forms of the referred question are pasted whole into two longer texts, the
// SF_LAW74_COSTITUZIONALE detail and the first COURT_GLOSSARY entry, and are also exported as
// ORD_147_CJEU_QUESITO_IT and _EN. The trailing backslashes continue the macro, and the pieces
// join into one literal.
#define QUESITO_IT                                                                                         \
  "Se gli articoli 9 TUE e 20 TFUE debbano essere interpretati nel senso che ostano a una normativa "      \
  "nazionale, quale l'articolo 3-bis della legge n. 91 del 1992, introdotto dal decreto-legge n. 36 del "  \
  "2025, convertito, con modificazioni, dalla legge n. 74 del 2025, che esclude in via originaria "        \
  "l'acquisto della cittadinanza italiana, e con essa della cittadinanza dell'Unione, da parte di chi è " \
  "nato all'estero ed è in possesso di un'altra cittadinanza."
#define QUESITO_EN                                                                                         \
  "Do Articles 9 TEU and 20 TFEU preclude a national rule such as art. 3-bis of Law 91/1992 (introduced "  \
  "by Decree-Law 36/2025, converted by Law 74/2025) that bars from the outset the acquisition of Italian " \
  "citizenship, and with it EU citizenship, by persons born abroad who hold another citizenship?"
// Closes the detail text of every SOFT_FLAGS entry. The literal in front of it supplies the
// separating space, so the sentence itself is spelled in only one place.
#define RESEARCH_LABEL_ONLY "Soft research label only — never an eligibility verdict."

// ---------------------------------------------------------------------------
// Pathways and stages

constexpr std::array<std::string_view, 4> PATHWAY_KINDS = {"birth", "admin", "judicial", "naturalization"};
// Text names of the four translation modes, beside the four pathway kinds above. DOC_CATALOG uses
// none, venue fork and asseverata, while consular certified appears only in PATHWAYS.
constexpr std::array<std::string_view, 4> TRANSLATIONS = {"none", "venue_fork", "asseverata", "consular_certified"};

namespace {

// Action lines of STAGE_TRIAGE. Each k…Actions array in this namespace fills the actions field of
// exactly one Stage. kTranslateEverything is not a list of its own but one line inside two lists.
constexpr std::string_view kTriageActions[] = {
    "Capture the Italian root ancestor: birth date and comune, emigration year, and naturalization date if any.",
    "List each generation down to the applicant: birth date, gender and marriage date.",
    "Run the red-flag checks: Minor Issue, 1948 maternal line, Law 74/2025 generational rule, name mismatches.",
    "If the administrative path is blocked, switch to a judicial pathway ID and consult counsel.",
};

// Lines for BIRTH_STAGES steps 1 and 2: get, apostille and translate the certificate, then
// register it.
constexpr std::string_view kBirthCertificateActions[] = {
    "Order the child's long-form birth certificate (US or other issuing country).",
    "Have it apostilled by the issuing jurisdiction.",
    "Translate it per the consulate's rules.",
};
constexpr std::string_view kBirthRegisterActions[] = {
    "Confirm that the parent is already a recognized Italian enrolled in AIRE.",
    "File the birth registration within the consulate / budget-law fee window (verify the current deadline).",
};

// Lines for NATURALIZATION_STAGES steps 1 and 2. The second step gathers apostille, translation
// and filing into one, where the jure sanguinis tables spread them over steps 4 to 6.
constexpr std::string_view kNatDossierActions[] = {
    "Marriage certificate or proof of residency, as applicable.",
    "FBI and other countries' criminal-record certificates.",
    "B1 Italian language certificate when required.",
};
constexpr std::string_view kNatFileActions[] = {
    "Apostille every foreign public document.",
    "Use a sworn translation (*traduzione asseverata*) when filing in Italy.",
    "Submit through Portale Servizi, the prefettura or the consulate's checklist.",
};

// Step 1 of JURE_SANGUINIS_STAGES. kCopiaIntegraleFailures is the only failure list in these
// tables: every other Stage passes {} for that last field, and MD_STAGES.failure_mode is the line
// format for its items.
constexpr std::string_view kCopiaIntegraleActions[] = {
    "Use the Antenati / FamilySearch deep links to locate the act (research only).",
    "Request the *copia integrale* of the birth act from the comune (PEC or mail, with ID).",
    "Never treat Antenati screenshots as filing documents.",
};
constexpr std::string_view kCopiaIntegraleFailures[] = {
    "Estratto omitted marginalia",
    "Wrong comune / soppresso successor",
};
// Steps 2 and 3 of JURE_SANGUINIS_STAGES: long-form vitals for each link, then either
// naturalization papers or proof that there were none.
constexpr std::string_view kVitalsActions[] = {
    "Order long-form birth, marriage and death records for every link of the transmission chain.",
    "Reject short-form and souvenir hospital copies.",
};
constexpr std::string_view kNaturalizationProofActions[] = {
    "If naturalized: the Certificate of Naturalization or the petition (NARA / USCIS).",
    "If never naturalized: the USCIS Letter of No Record, a NARA negative search and local court negatives.",
    "Census, military-registration and passenger-list \"Alien\" entries are research aids only.",
};
// Step 4 sorts apostilles by issuing authority, state against federal, and originals come before
// any translation.
constexpr std::string_view kApostilleActions[] = {
    "Sort the documents by issuing authority (state A, state B, federal).",
    "State vitals go to that state's Secretary of State.",
    "Federal documents (NARA / USCIS chain) go to the US Department of State as required.",
    "Never apostille a photocopy or the translation alone.",
};

// Title and done-when shared by both translation stages, so the two variants differ only in their
// first action line.
constexpr std::string_view kTranslateTitle = "Translate (venue fork)";
constexpr std::string_view kTranslateDoneWhen = "Complete Italian translations paired with apostilled originals";
constexpr std::string_view kTranslateEverything = "Translate every stamp, seal and annotation.";
constexpr std::string_view kConsulateTranslateActions[] = {
    "Consulate admin: certified Italian translation recognized by that consulate",
    kTranslateEverything,
};
constexpr std::string_view kSwornTranslateActions[] = {
    "Comune/court: *traduzione asseverata* (sworn) in Italy",
    kTranslateEverything,
};
// Both variants are step 5. PATHWAYS points the consulate pathway at the first and the comune and
// judicial pathways at the second, matching their Translation field: consular certified with the
// consulate wording, asseverata with the sworn one.
constexpr Stage kTranslateForConsulate = {5, kTranslateTitle, kConsulateTranslateActions, kTranslateDoneWhen, {}};
constexpr Stage kTranslateSworn = {5, kTranslateTitle, kSwornTranslateActions, kTranslateDoneWhen, {}};

constexpr std::string_view kConsulateFilingActions[] = {
    "Download the consulate's current forms 1–4 (or local equivalents).",
    "Gather proof of residence in the consular jurisdiction.",
    "Monitor Prenot@Mi and prepare the non-refundable fee per the live schedule.",
    "Submit the dossier and keep scans of the whole pack in the vault.",
};
constexpr std::string_view kComuneFilingActions[] = {
    "Legal entry, lease and *iscrizione anagrafica*.",
    "File with the Sindaco and obtain a receipt.",
    "Apply for the *permesso di soggiorno per attesa cittadinanza*.",
};
constexpr std::string_view kJudicialFilingActions[] = {
    "Engage counsel and execute the *procura alle liti*.",
    "File the *ricorso* and track the court order to register citizenship.",
    "Keep all pleadings and the evidence pack in the vault.",
};
// Step-6 filing stages for the three venues: consulate, comune and court. PATHWAYS stores their
// addresses, which a constant expression allows because these are namespace-scope constexpr
// objects with static storage.
constexpr Stage kConsulateFiling = {6,
                                    "Forms + Prenot@Mi + submit",
                                    kConsulateFilingActions,
                                    "Appointment completed / packet accepted; await recognition → AIRE",
                                    {}};
constexpr Stage kComuneFiling = {
    6, "Establish residency + file at comune", kComuneFilingActions, "Comune accepts filing; permesso in process", {}};
constexpr Stage kJudicialFiling = {6,
                                   "Judicial filing with Italian counsel",
                                   kJudicialFilingActions,
                                   "Court order issued / registration mandated",
                                   {}};

// Step 7 lines: transcription, registry enrolment, tax code and passport, and keeping the pack in
// the vault.
constexpr std::string_view kAfterRecognitionActions[] = {
    "Confirm the transcription at the ancestral comune.",
    "Enroll in AIRE.",
    "Obtain the codice fiscale and book the passport appointment.",
    "Keep the citizenship evidence pack in the Mirn vault for relatives.",
};

}  // namespace

// Step 0, with no failure list. Across these tables the steps run 0, then 1 and 2 (birth,
// naturalization) or 1 to 4 (jure sanguinis), 5 for translation, 6 for filing and 7 after
// recognition.
constexpr Stage STAGE_TRIAGE = {0,
                                "Eligibility triage (not legal advice)",
                                kTriageActions,
                                "Pathway ID chosen; red flags recorded; admin halt acknowledged if any",
                                {}};

constexpr std::array<Stage, 2> BIRTH_STAGES = {{
    {1,
     "Child foreign birth certificate (long-form)",
     kBirthCertificateActions,
     "Apostilled + translated birth packet ready for consulate vital stats",
     {}},
    {2,
     "Register with consulate / AIRE",
     kBirthRegisterActions,
     "Birth transcribed; child registered — not a full jure sanguinis recognition case",
     {}},
}};

constexpr std::array<Stage, 2> NATURALIZATION_STAGES = {{
    {1, "Gather naturalization dossier", kNatDossierActions, "Core NAT docs physically secured", {}},
    {2, "Apostille → translate → file", kNatFileActions, "Application lodged; keep receipts in vault", {}},
}};

// Steps 1 to 4, numbered to come before the step-5 translation and step-6 filing stages that
// PATHWAYS points to.
constexpr std::array<Stage, 4> JURE_SANGUINIS_STAGES = {{
    {1, "Research then order Italian *copia integrale*", kCopiaIntegraleActions,
     "Physical stamped *copia integrale* arrives from Italy", kCopiaIntegraleFailures},
    {2,
     "US long-form vitals for every generation",
     kVitalsActions,
     "State-issued long-form originals with seals secured",
     {}},
    {3,
     "Naturalization proof OR no-record letters",
     kNaturalizationProofActions,
     "Filing-grade naturalization or no-record packet secured",
     {}},
    {4,
     "Hague Apostille (originals first)",
     kApostilleActions,
     "Every non-Italian public doc has a Hague Apostille attached",
     {}},
}};

// Step 7 is the highest step number in these tables, and like most stages it has no failure list.
constexpr Stage STAGE_AFTER_RECOGNITION = {7,
                                           "After recognition — AIRE + passport pack",
                                           kAfterRecognitionActions,
                                           "AIRE active; passport path open; vault pack complete",
                                           {}};

// One entry per PathwayId, sized by kPathwayCount and in the same order as PATHWAY_DOCS. The two
// stage pointers are null for the birth and both naturalization pathways. The two admin pathways
// and the three judicial ones each point at one translation and one filing stage. The sixth and
// seventh fields are either empty or a code and a note, and several notes carry a verification
// marker in their text.
constexpr std::array<PathwaySpec, kPathwayCount> PATHWAYS = {{
    {PathwayId::kBirthRegAbroad, "BIRTH_REG_ABROAD", "Register foreign birth of child of recognized Italian",
     "Consulate vital statistics / AIRE", PathwayKind::kBirth, "JS_BENEFICIO_MINORE",
     "beneficio di legge framing (Law 74/2025 era) — [NEEDS VERIFICATION]", nullptr, nullptr,
     Translation::kConsularCertified},
    {PathwayId::kJsAdminConsulate, "JS_ADMIN_CONSULATE", "Jure sanguinis — administrative (consulate)",
     "Italian consulate + Prenot@Mi", PathwayKind::kAdmin, "", "", &kTranslateForConsulate, &kConsulateFiling,
     Translation::kConsularCertified},
    {PathwayId::kJsAdminComune, "JS_ADMIN_COMUNE", "Jure sanguinis — administrative (comune residency)",
     "Italian comune after real residency", PathwayKind::kAdmin, "",
     "Requires real residency — tourist stay is not a path", &kTranslateSworn, &kComuneFiling,
     Translation::kAsseverata},
    {PathwayId::kJsJudicial1948, "JS_JUDICIAL_1948", "Jure sanguinis — judicial (1948 / maternal)", "Italian tribunale",
     PathwayKind::kJudicial, "", "", &kTranslateSworn, &kJudicialFiling, Translation::kAsseverata},
    {PathwayId::kJsJudicialMinor, "JS_JUDICIAL_MINOR", "Jure sanguinis — judicial (Minor Issue)", "Italian tribunale",
     PathwayKind::kJudicial, "",
     "SS.UU. 24045/2026: Art. 7 protects birth bipolidi; Circ. 43347 admin lag may remain — soft research only",
     &kTranslateSworn, &kJudicialFiling, Translation::kAsseverata},
    {PathwayId::kJsJudicialLaw74, "JS_JUDICIAL_LAW74", "Jure sanguinis — judicial (Law 74/2025 / pre-2025 safe-harbor)",
     "Italian tribunale", PathwayKind::kJudicial, "JS_JUDICIAL_PRE_2025_SAFE",
     "Safe-harbor / clear-intent litigation is unsettled — soft-flag only", &kTranslateSworn, &kJudicialFiling,
     Translation::kAsseverata},
    {PathwayId::kNatMarriage, "NAT_MARRIAGE", "Naturalization by marriage (Art. 5 Law 91/1992)",
     "Prefettura / consulate / Portale Servizi", PathwayKind::kNaturalization, "JM_MARRIAGE_ART5", "", nullptr, nullptr,
     Translation::kAsseverata},
    {PathwayId::kNatResidency, "NAT_RESIDENCY", "Naturalization by residency (Art. 9 Law 91/1992)", "Prefettura",
     PathwayKind::kNaturalization, "NAT_RESIDENCY_ART9", "", nullptr, nullptr, Translation::kAsseverata},
}};

// ---------------------------------------------------------------------------
// Authentication regimes and foreign titles

constexpr std::array<RegimeSpec, kAuthRegimeCount> AUTH_REGIME_META = {{
    {AuthRegime::kNone, "none", "No foreign authentication", "", "", false,
     "Italian-issued act or research-only artefact: nothing to apostille, legalize or order on a plurilingual "
     "form."},
    {AuthRegime::kHagueApostille, "hague_apostille", "Hague apostille",
     "Apostille (Hague Convention 1961) on the original public document", "HAGUE_APOSTILLE", true,
     "Default for US, CA, AU, BR, AR, VE, CL, UY, DO, PE and MX packs. Apostille the original before "
     "translation — never the translation alone."},
    {AuthRegime::kEu2016_1191, "eu_2016_1191", "EU Reg. 2016/1191 multilingual standard form",
     "Multilingual standard form (Annex) attached to the national act", "DOC_EU_2016_1191_ANNEX", false,
     "Filing inside the EU (FR, BE): the issuing registrar attaches the Annex form, so neither an apostille nor a "
     "translation is needed for the fields it covers."},
    {AuthRegime::kCiec16_34, "ciec_16_34", "CIEC plurilingual civil-status extract",
     "CIEC Convention 16 plurilingual extract", "DOC_CIEC_CONV16_EXTRACT", false,
     "Ask for the Convention 16 extract: Italy is not party to Convention 34, so a Convention 34 extract can be "
     "refused. Administrative decisions (a naturalization decree) fall outside the extract and still take an "
     "apostille."},
    {AuthRegime::kConsularOrBilateral, "consular_or_bilateral", "Consular legalization / bilateral exemption",
     "Consular legalization stamp (or bilateral-exemption instrument)", "DOC_CONSULAR_LEGALIZATION", false,
     "A non-Hague issuing state, or a bilateral treaty that replaces the apostille: check the competent "
     "consulate's live instructions."},
    {AuthRegime::kVenueFork, "venue_fork", "Resolve at plan time", "", "", false,
     "Depends on the issuing country and the filing venue; resolved from the issuing country (or the operator's "
     "forced regime) when the plan is built."},
}};

// Default regime per two-letter issuing country: CH takes the CIEC extract, FR and BE the EU form,
// and the other eleven the apostille. In AUTH_REGIME_META, each regime's instrument doc id names a
// DOC_CATALOG row, and none and venue_fork carry no instrument. SF_AUTH_REGIME_MISMATCH reports a
// forced regime against this default, filling its {default} slot.
constexpr std::array<CountryRegime, 14> COUNTRY_AUTH_REGIME = {{
    {"CH", AuthRegime::kCiec16_34},
    {"FR", AuthRegime::kEu2016_1191},
    {"BE", AuthRegime::kEu2016_1191},
    {"US", AuthRegime::kHagueApostille},
    {"BR", AuthRegime::kHagueApostille},
    {"AR", AuthRegime::kHagueApostille},
    {"VE", AuthRegime::kHagueApostille},
    {"CA", AuthRegime::kHagueApostille},
    {"AU", AuthRegime::kHagueApostille},
    {"CL", AuthRegime::kHagueApostille},
    {"UY", AuthRegime::kHagueApostille},
    {"DO", AuthRegime::kHagueApostille},
    {"PE", AuthRegime::kHagueApostille},
    {"MX", AuthRegime::kHagueApostille},
}};

// Overlay notes for six of the fourteen countries above. Each note restates facts that the
// foreign-title guides, switches and soft flags hold separately, so a change to one of these
// country facts usually needs the others edited too.
constexpr std::array<CountryNote, 6> COUNTRY_OVERLAY_NOTES = {{
    {"CH",
     "Switzerland: force the CIEC Convention 16 extract (Italy is not party to Convention 34). The Clock A fact is "
     "the naturalization decree or the SEM negative certificate date, not the birth act. A Familienschein is not a "
     "filing pack."},
    {"FR",
     "France: a birth act is not a nationality title — the CNF (certificat de nationalité française) is. Order the "
     "*copie intégrale*. Algeria 1962/63 transitions need counsel research."},
    {"BE",
     "Belgium: order the *copie intégrale*, not the *extrait*. Just-on-web sits behind an eID wall. Art. 11 third "
     "generation and the 28 Apr 2008 dual-nationality change (not retroactive) are research gates."},
    {"PE",
     "Peru: not a fully online path for non-residents — the RENIEC DNI wall pushes the order to a proxy holding a "
     "power of attorney. RENIEC is never scraped. Yape payment does not work from abroad."},
    {"MX",
     "Mexico: the embassy in Mexico City rejects SIDEA printouts — order the *copia certificada / copia fiel* and a "
     "state apostille. The federal e-Apostille does not cover civil actas."},
    {"AR",
     "Argentina: apostille competence follows a seat × province matrix (7 seats). The CNE search fee is about "
     "5,000 ARS. The Buenos Aires seat's Prenot@Mi jure sanguinis booking has been suspended since 28 Mar 2025."},
}};

// Named copies of five macro fragments for use outside this file. Because they are built from the
// same macros, they cannot drift from the texts that quote them.
constexpr std::string_view AU_IUS_SOLI_CUTOFF = AU_CUTOFF;
constexpr std::string_view AR_IT_DUAL_NAT_ACCORD_IN_FORCE = AR_ACCORD;
constexpr std::string_view AR_BA_PRENOTAMI_BOOKING_SUSPENDED_AFTER = AR_BA_SUSPENDED;
constexpr std::string_view DO_TRANSCRIPCION_RESOLUTION = DO_RESOLUTION;
constexpr std::string_view DO_ACTA_UNICA_FROM = DO_ACTA_UNICA;

// Eight country guides whose fields follow the MD_GUIDES slots in order: code, label, model,
// primary proof, corroborating proof, derivative red flags and pack tip, then a gate code, a date
// and the gate requirement. US and CA leave all three gate fields empty. Only AR and AU set the
// date, taken from the same macro their texts quote. AU's gate code is the upper-case spelling of
// the au_birth fact key.
constexpr std::array<ForeignTitleGuide, 8> FOREIGN_IUS_SOLI_GUIDES = {{
    {"US", "United States", "Unrestricted ius soli (14th Amendment), except children of foreign diplomats.",
     "State-issued vital-records birth certificate (not a hospital keepsake).",
     "US passport (a Consular Report of Birth Abroad is US by descent, not by soil).",
     "Certificate of Naturalization (N-400 path); Certificate of Citizenship by derivation or acquisition after "
     "birth.",
     "Pair the child's US birth certificate with the date of the Italian ancestor's naturalization certificate and "
     "the child's age on that day.",
     "", "", ""},
    {"BR", "Brazil", "Constitutional ius soli (CF art. 12, brasileiro nato), except children of foreign diplomats.",
     "Certidão de nascimento from the Cartório do Registro Civil.", "RG, CPF or passport.",
     "Naturalização; children of Brazilians born abroad who need the consular register or opção (descent, not "
     "soil).",
     "The birth certificate of the generation allegedly cut by the parent's naturalization is the Clock A key. "
     "Prefer a paper certidão de inteiro teor with a paper CNJ apostille (e-Apostille and digital-only packs are "
     "often rejected). The national CRC portal sells a breve relato, not the inteiro teor: order that directly from "
     "the holding cartório. Collect DOC_BR_CNN covering all name variants.",
     "BR_DIGITAL_DOC_OR_EAPOSTILLE", "",
     "Paper certidão de inteiro teor and a paper CNJ apostille before the Brazilian soil title is treated as "
     "filing-ready."},
    {"AR", "Argentina",
     "Strong ius soli (argentinos nativos). Separately, the Italy–Argentina dual-nationality Accord is in force "
     "from " AR_ACCORD
     ": an ancestor naturalized in Argentina on or after that date may have kept Italian citizenship only if Accord "
     "adherence is documented.",
     "Partida de nacimiento.", "DNI showing argentino nativo, or a passport.",
     "Carta de ciudadanía or naturalización; nationality por opción.",
     "Tell nativo from naturalized on the DNI or acta wording. Collect Accord evidence when the naturalization is "
     "on or after " AR_ACCORD
     ". The two PDFs of a CABA digital partida (IF/ACTA and GEDO certificado) form one logical document. Resolve "
     "the apostille seat for the issuing province (seat × province matrix) and budget the CNE search fee. The "
     "Buenos Aires seat suspended Prenot@Mi jure sanguinis booking after " AR_BA_SUSPENDED
     ": a calendar gate, never an eligibility fact.",
     "AR_IT_DUAL_NAT_ACCORD_1974", AR_ACCORD,
     "Naturalization on or after " AR_ACCORD ": research whether the Accord preserved Italian citizenship."},
    {"VE", "Venezuela", "Ius soli: a person born in Venezuela is Venezuelan by birth.",
     "Venezuelan partida or acta de nacimiento.", "Cédula and passport only corroborate.",
     "Carta de naturaleza; a foreign-born minor acquiring through a naturalized parent's declaration.",
     "Follow the decided pattern of Cass. SS.UU. 24045/2026 (Italian by blood, Venezuelan by soil from birth): "
     "gather the birth-title documents plus the exact date of the parent's naturalization. Digitized SAREN actas "
     "have an online copy and e-apostille since 11 Jun 2026; otherwise plan a power of attorney (poder) or "
     "in-country retrieval. SAIME issues the datos filiatorios. Paying the SAREN bank form (PUB) needs a domestic "
     "bank account and an SMS to a Venezuelan mobile. Watch hispanicized names (Giuseppe → José). Venezuelan "
     "consulates in the US are closed, so document supply is not an Italian filing venue.",
     "VE_SAREN_DIGITIZED_OR_PODER", "",
     "Confirm SAREN digitization before assuming a one-click e-apostille; otherwise plan the poder path."},
    {"CA", "Canada", "Ius soli for births in Canada (diplomat exceptions); citizenship by descent abroad is separate.",
     "Provincial or territorial birth certificate.", "Citizenship certificate or card, or a passport.",
     "Grant or naturalization certificate; citizenship by descent for persons born abroad.",
     "\"Canadian from birth\" by descent abroad is not the 24045 soil pattern: take it to counsel.", "", "", ""},
    {"AU", "Australia (conditional)",
     "Before " AU_CUTOFF
     " birth in Australia made a citizen; on or after it, only with a parent who was a citizen or permanent resident "
     "at the birth (or later, in some cases, under a ten-year residence rule).",
     "Before the cutoff, the full RBDM birth certificate; on or after it, the birth certificate plus proof of the "
     "parent's status, or a Home Affairs citizenship certificate or qualifying passport.",
     "Passport only where the title is clear.",
     "Assuming \"born in Australia = citizen\" for a birth on or after " AU_CUTOFF ".",
     "Highest false-positive risk: check the birth date against the " AU_CUTOFF
     " cutoff before tagging DOC_FOREIGN_IUS_SOLI_TITLE.",
     "AU_BIRTH_ON_OR_AFTER_1986_08_20", AU_CUTOFF,
     "Birth on or after " AU_CUTOFF
     ": a parent who was a citizen or permanent resident at the birth, or the citizenship certificate; soil alone is "
     "not a Clock A title."},
    {"FR", "France (conditional)",
     "Not unrestricted ius soli: descent, double ius soli and deferred acquisition by declaration.",
     "Certificat de nationalité française (CNF); a birth acte alone is often insufficient.",
     "Passport or CNI plus the CNF.", "Naturalization decree; nationality acquired by declaration at 13, 16 or 18.",
     "\"Born in France\" is not automatic Art. 7 bipolidia: confirm French from birth first.", "FR_NOT_AUTOMATIC_SOIL",
     "", "The CNF, a French parent or the double-soil path before tagging the soil title."},
    {"DO", "Dominican Republic",
     "An ordinary JCE acta in the civil book can support a birth title; entries in the Libro de Extranjería are not "
     "an ordinary soil title. Under Ley 169-14, Group B is registered in the Libro de Transcripción (JCE "
     "Res. " DO_RESOLUTION
     "), a regularization route and not a birthright soil title, while Group A (a validated original acta, "
     "nationality at birth) is never mapped onto that book.",
     "JCE acta of the ordinary civil register.", "Cédula or passport only when the ordinary-book title is clear.",
     "Libro de Extranjería registration; a Group B Transcripción entry read as a soil title; later naturalization "
     "or option; assuming any Dominican extract equals soil bipolidia.",
     "Ask which book the acta comes from. The Acta Única format (from " DO_ACTA_UNICA
     ") prints one layout for every entry and can hide inscripción against transcripción: ask the JCE for the book "
     "type and read the QR / verification metadata.",
     "DO_LIBRO_EXTRANJERIA", "", "An acta of the ordinary civil book only."},
}};

// Five questions that do not depend on the country, kept apart from the per-country guides.
// MD_GUIDES has a one-line question slot for entries like these.
constexpr std::array<std::string_view, 5> UNIVERSAL_CLOCK_A_QUESTIONS = {
    "Was the next-in-line born in the foreign state?",
    "Under that state’s law at the birth date, was nationality acquired automatically by birth on soil?",
    "Or was foreign nationality acquired because a parent naturalized / collective decree / option after birth?",
    "Exact date of Italian ancestor’s foreign naturalization vs child’s age / co-residence / patria potestà?",
    "Any adult Italian renunciation by the bipolide?",
};

// Same spelling as the DOC_CATALOG id it names and as the id quoted inside guide, soft-flag,
// markdown and catalogue texts. All of these must be renamed together.
constexpr std::string_view FOREIGN_TITLE_DOC_ID = "DOC_FOREIGN_IUS_SOLI_TITLE";
constexpr std::string_view FOREIGN_TITLE_GUIDES_NOTE =
    "Research checklists only, for proving a foreign nationality held from birth against a later or derivative "
    "one — soft flag and evidence only, never eligibility; administrative lag under Circ. 43347 may persist until "
    "the Interior ministry rewrites it.";

// ---------------------------------------------------------------------------
// Document catalogue

namespace {
// Short local names keep each catalogue row compact. kRegimeFork is given to only two rows, the
// foreign-title row and the Brazilian non-naturalization row.
constexpr AuthRegime kNoAuth = AuthRegime::kNone;
constexpr AuthRegime kApostille = AuthRegime::kHagueApostille;
constexpr AuthRegime kRegimeFork = AuthRegime::kVenueFork;
constexpr Translation kNoTranslation = Translation::kNone;
constexpr Translation kTranslationFork = Translation::kVenueFork;
constexpr bool kFiling = true;     // filing_grade, not research_ok
constexpr bool kResearch = false;  // research_ok, not filing_grade

// Shared issuing and note text of the three US vital-record rows. Both macros are undefined right
// after the catalogue.
#define US_VITAL_ISSUING "State (or county) vital records office"
#define US_VITAL_NOTE "Long-form only: short-form and souvenir copies are rejected."
// Opens the purpose text of the three rows that take the place of the apostille: the EU annex, the
// CIEC extract and consular legalization. These are the three non-apostille instruments named in
// AUTH_REGIME_META.
#define STANDS_IN_FOR_APOSTILLE "Stands in for HAGUE_APOSTILLE under its regime: "
}  // namespace

// Takes its arguments in reading order but emits them in DocumentSpec field order: id, title,
// purpose, issuing, the two grade flags, regime, translation, note. research_ok is the negation of
// grade, so the two flags always disagree. The parentheses keep !(grade) correct when an
// expression is passed.
#define DOC(id, title, grade, regime, translation, purpose, issuing, note) \
  { id, title, purpose, issuing, !(grade), grade, regime, translation, note }

// Forty-one rows with unique ids. Doc ids in PATHWAY_DOCS, in the soft-flag evidence lists and
// among the regime instruments all name rows here. Eight rows appear in no pathway list: the EU
// annex, the CIEC extract, consular legalization, and the MX, FR, BE, CH and PE documents.
// Removing a row without lowering 41 leaves a value-initialised slot rather than a compile error.
constexpr std::array<DocumentSpec, 41> DOC_CATALOG = {{
    DOC("IT_NASCITA_COPIA_INTEGRALE", "Italian birth act — copia integrale", kFiling, kNoAuth, kNoTranslation,
        "Proves the Italian root ancestor's birth; check the marginal annotations (marginalia).",
        "Comune — Ufficio di Stato Civile (not an Antenati printout)",
        "An estratto or an Antenati / FamilySearch scan is research-only."),
    DOC("IT_BATTESIMO_AUTH", "Baptismal certificate (pre-civil registration)", kFiling, kNoAuth, kTranslationFork,
        "Proves the birth of a root ancestor born before civil registration (about 1866).",
        "Parish, with diocesan authentication", "Used only when no civil birth act exists."),
    DOC("US_BIRTH_LONG_FORM", "US long-form birth certificate", kFiling, kApostille, kTranslationFork,
        "Long-form birth record for each generation link of the chain.", US_VITAL_ISSUING, US_VITAL_NOTE),
    DOC("US_MARRIAGE", "US marriage certificate (long-form)", kFiling, kApostille, kTranslationFork,
        "Long-form marriage record for each generation link of the chain.", US_VITAL_ISSUING, US_VITAL_NOTE),
    DOC("US_DEATH", "US death certificate (long-form)", kFiling, kApostille, kTranslationFork,
        "Long-form death record for each generation link of the chain.", US_VITAL_ISSUING, US_VITAL_NOTE),
    DOC("US_NATURALIZATION_CERT", "Certificate of Naturalization / petition packet", kFiling, kApostille,
        kTranslationFork, "Proves that the ancestor naturalized after the next generation's birth.",
        "NARA / USCIS Genealogy Program", ""),
    DOC("US_NO_RECORD_NAT", "Proof of non-naturalization", kFiling, kApostille, kTranslationFork,
        "Proves that the ancestor never naturalized.",
        "USCIS (Letter of No Record), NARA negative search, local court searches",
        "Census, military-registration and passenger-list \"Alien\" status is research-only."),
    DOC("HAGUE_APOSTILLE", "Hague Apostille on each US public document", kFiling, kNoAuth, kNoTranslation,
        "Authenticates the issuing official for use in Italy.",
        "The state's Secretary of State for state vitals; the US Department of State for federal documents",
        "Apostille the original before translation — never the translation alone."),
    DOC("TRANSLATION_PACK", "Italian translation of non-Italian docs (+ apostilles)", kFiling, kNoAuth,
        kTranslationFork, "Italian translation of every non-Italian document and of its apostille.",
        "Consulate-recognized translator, or a sworn translation (*traduzione asseverata*) by a court expert",
        "At a consulate a certified translation; at a comune or court a sworn translation made in Italy."),
    DOC("CONSULAR_FORMS", "Consulate jure sanguinis application forms", kFiling, kNoAuth, kNoTranslation,
        "The consulate's recognition request forms (the forms 1–4 class; names vary).",
        "The competent Italian consulate", "Take the current checklist from the competent consulate's site."),
    DOC("PROOF_JURISDICTION", "Proof of residence in consular jurisdiction", kFiling, kNoAuth, kNoTranslation,
        "Shows that the consulate can accept the case.", "Utility bill, lease or state ID", ""),
    DOC("IT_ISCRIZIONE_ANAGRAFICA", "Italian residency registration + permesso attesa cittadinanza", kFiling, kNoAuth,
        kNoTranslation,
        "Registration with the comune's anagrafe plus the permesso di soggiorno per attesa cittadinanza.",
        "Comune anagrafe; the Questura for the permesso",
        "The comune path needs real residency: a 90-day tourist stay is not one."),
    DOC("PROCURA_ALLE_LITI", "Power of attorney for Italian counsel", kFiling, kApostille, Translation::kAsseverata,
        "Counsel's power of attorney for a judicial filing.", "Notary or consulate, as counsel requires",
        "Notarized or consular-authenticated, as counsel requires."),
    DOC("FBI_BACKGROUND", "FBI / criminal background checks", kFiling, kApostille, Translation::kAsseverata,
        "Criminal-record checks for naturalization by marriage or residency.",
        "FBI and every other country of residence", ""),
    DOC("B1_LANGUAGE", "Italian language B1 certificate", kFiling, kNoAuth, kNoTranslation,
        "Italian B1 language certificate for naturalization by marriage or residency.", "A recognized certifying body",
        ""),
    DOC("RESEARCH_ANTENATI", "Antenati / FamilySearch research images", kResearch, kNoAuth, kNoTranslation,
        "Locates the act before the *copia integrale* is ordered.", "Antenati / FamilySearch portals",
        "Portal screenshots are never submitted as certified civil status."),
    DOC("DOC_PRENOTAMI_SCREENSHOT", "Prenot@Mi / booking calendar screenshots (dated series)", kResearch, kNoAuth,
        kNoTranslation,
        "Shows repeated unavailability over weeks or months: the user's own dated series of booking-calendar "
        "screenshots, kept in the vault.",
        "The user's own screenshots",
        "One screenshot is weak; Mirn never scrapes the booking system; not municipal a-bis evidence (that is "
        "DOC_COMUNE_APPT_NOTICE)."),
    DOC("DOC_PRENOTAMI_ACCOUNT_EMAIL", "Prenot@Mi account registration / activation email", kResearch, kNoAuth,
        kNoTranslation, "Shows the intent to book before a cutoff date.", "Prenot@Mi, in the user's mailbox",
        "Kept in the vault and stripped before language-model packs; not municipal evidence."),
    DOC("DOC_PRENOTAMI_CONFIRM_EMAIL", "Prenot@Mi appointment confirmation email (consular a-bis)", kResearch, kNoAuth,
        kNoTranslation, "An appointment confirmed through Prenot@Mi by 23:59 on 27 Mar 2025, Rome time.", "Prenot@Mi",
        "A consular a-bis evidence candidate; it never by itself declares the case grandfathered."),
    DOC("DOC_CONSULAR_SECTION_EMAIL", "Consular section institutional appointment email (a-bis)", kResearch, kNoAuth,
        kNoTranslation, "The same confirmation by the official e-mail of the competent consular citizenship section.",
        "The competent consular citizenship section", "The other channel when the booking confirmation is missing."),
    DOC("DOC_FEE_600_PROOF", "€600 adult JS recognition fee proof (table 7-bis)", kResearch, kNoAuth, kNoTranslation,
        "Receipt of the non-refundable adult administrative recognition fee (pattern from 1 Jan 2025).",
        "The consulate's payment receipt", "Not an eligibility grant."),
    DOC("DOC_CONSULATE_CORRESPONDENCE", "Consulate email / fax / formal notice", kResearch, kNoAuth, kNoTranslation,
        "The consulate's written communications, denial or delay included.", "The consulate", ""),
    DOC("DOC_CONSULATE_WAITLIST", "Consulate wait-list confirmation", kResearch, kNoAuth, kNoTranslation,
        "A wait-list confirmation.", "The consulate", ""),
    DOC("DOC_EMBASSY_SUSPENSION_NOTICE", "Official suspension of JS appointments notice", kResearch, kNoAuth,
        kNoTranslation, "An official notice suspending jure sanguinis appointments.", "The embassy or consulate",
        "Verify the primary notice."),
    DOC("DOC_GDPR_ART15_PACKET", "GDPR Art.15 data-access response (optional)", kResearch, kNoAuth, kNoTranslation,
        "The authority's answer to a counsel-led Art. 15 data-access request when screenshots are missing.",
        "The data controller (consulate or ministry)", "Mirn never files such requests."),
    DOC("DOC_COMUNE_APPT_NOTICE", "Comune appointment communication (Circ. 26185 lett. a-bis)", kResearch, kNoAuth,
        kNoTranslation,
        "The comune's communication of an appointment set and communicated by 23:59 on 27 Mar 2025 (Circ. 26185 "
        "lett. a-bis).",
        "The comune", "Never equated with consular screenshots."),
    DOC("DOC_DOMANDA_PROTOCOL", "Domanda / submission timestamp (lett. a / a-bis)", kResearch, kNoAuth, kNoTranslation,
        "Proof that the application and its documents were submitted by 23:59 on 27 Mar 2025, Rome time, or on the "
        "communicated appointment day.",
        "The comune's protocol date and time; at a consulate, counter delivery, mail with a verifiable timestamp "
        "received before the deadline, or courier before the deadline",
        "Only formal gaps may be cured before the decision."),
    DOC("DOC_STORICO_RESIDENZA", "Certificato storico di residenza (Circ. 26185 / 36356 lett. d)", kFiling, kNoAuth,
        kNoTranslation,
        "Proves that the parent lived in Italy at least two continuous years after acquiring citizenship and before "
        "the child's birth or adoption.",
        "The comune (historical residence certificate)", "Party affidavits alone do not suffice."),
    DOC("DOC_BENEFICIO_DECLARATION", "Beneficio di legge declaration (art. 4) + €250 contributo", kFiling, kNoAuth,
        kNoTranslation,
        "The art. 4 declaration, made in person before the civil-status officer, with a contribution of €250 per "
        "minor.",
        "The civil-status officer (comune or consulate)",
        "Status runs from the day after the conditions are met, not from birth; the parent must be a citizen by "
        "birth; soft deadline 31 May 2029 for the Circ. 19951 class of minors, which it does not enlarge."),
    DOC("DOC_SSUU_24045_CITATION", "Cass. SS.UU. 24045/2026 (Minor Issue) — citation pack", kResearch, kNoAuth,
        kNoTranslation,
        "Citation pack for counsel of the Cassation united-sections judgment 24045/2026 (sezionale 125/2026): the "
        "judgment and its principles (Art. 7 birth dual nationals, Art. 12 residual).",
        "Corte di Cassazione (public judgment)", "A research exhibit, never a verdict."),
    DOC("DOC_COST_ORD_147_CITATION", "Cost. Ord. 147/2026 — Law74 art. 3-bis CJEU referral pack", kResearch, kNoAuth,
        kNoTranslation,
        "Citation pack of Constitutional Court order 147/2026 (deposited 23 Jul 2026; ECLI IT:COST:2026:147), which "
        "refers art. 3-bis to the CJEU under Art. 267 and suspends the proceedings.",
        "Corte Costituzionale (public order)",
        "A referral, not a strike-down of Law 74/2025; pair with judgment 63/2026."),
    DOC("DOC_FOREIGN_IUS_SOLI_TITLE", "Foreign nationality title — birth / ius soli proof", kResearch, kRegimeFork,
        kTranslationFork, "Shows that the next-in-line held the foreign nationality from birth.",
        "The foreign civil registry or nationality authority",
        "See the per-country guides in the plan's foreign_ius_soli_guides block."),
    DOC("DOC_BR_CNN", "Brazil — Certidão Negativa de Naturalização (CNN)", kResearch, kRegimeFork, kTranslationFork,
        "The Brazilian justice ministry's free certificate of non-naturalization (or a positive certificate whose "
        "naturalization date is the Clock A trigger).",
        "Ministério da Justiça (Brazil)",
        "The request lists every name variant seen on Brazilian certificates (up to about five per request); pair "
        "with DOC_FOREIGN_IUS_SOLI_TITLE when a soil title is claimed."),
    DOC("DOC_EU_2016_1191_ANNEX", "EU Reg. 2016/1191 multilingual standard form (Annex)", kFiling,
        AuthRegime::kEu2016_1191, kNoTranslation,
        STANDS_IN_FOR_APOSTILLE "replaces the apostille and the translation for the fields it covers.",
        "The issuing EU civil registrar", "Ask for it when ordering the act: it is not issued by default."),
    DOC("DOC_CIEC_CONV16_EXTRACT", "CIEC Convention 16 plurilingual civil-status extract", kFiling,
        AuthRegime::kCiec16_34, kNoTranslation, STANDS_IN_FOR_APOSTILLE "the plurilingual civil-status extract.",
        "The issuing civil registrar",
        "Request the Convention 16 extract explicitly: a Convention 34 extract can be refused."),
    DOC("DOC_CONSULAR_LEGALIZATION", "Consular legalization (non-Hague / bilateral route)", kFiling,
        AuthRegime::kConsularOrBilateral, kNoTranslation,
        STANDS_IN_FOR_APOSTILLE "legalization of the original document.",
        "The Italian consulate with jurisdiction over the issuing authority",
        "Some bilateral treaties exempt the document."),
    DOC("DOC_MX_COPIA_FIEL", "Mexico — copia certificada / copia fiel of the acta + state apostille", kFiling,
        kApostille, kTranslationFork, "The state registry's certified copy of the acta, with a state apostille.",
        "The Mexican state civil registry and the state apostille office",
        "Web printouts are rejected; the federal e-Apostille does not cover civil actas."),
    DOC("DOC_FR_CNF", "France — certificat de nationalité française (CNF)", kFiling, AuthRegime::kEu2016_1191,
        kNoTranslation, "Proves French nationality.", "The chief clerk of the tribunal judiciaire",
        "A French copie intégrale never proves nationality."),
    DOC("DOC_BE_COPIE_INTEGRALE", "Belgium — copie intégrale of the civil act (not an extrait)", kFiling,
        AuthRegime::kEu2016_1191, kNoTranslation, "The full Belgian civil act with its marginal notes.",
        "The Belgian commune", "Request it through the commune: non-residents rarely pass the eID wall."),
    DOC("DOC_CH_NAT_DECREE", "Switzerland — naturalization decree / SEM Negativbescheinigung", kResearch, kApostille,
        kTranslationFork,
        "The Swiss naturalization decree, or the SEM negative certificate when there was none: the Clock A fact.",
        "The Swiss naturalization authority or the SEM",
        "An administrative document outside the CIEC extract, so it takes an apostille although Swiss civil "
        "extracts do not."),
    DOC("DOC_PE_PROXY_POA", "Peru — power of attorney for an in-country proxy (RENIEC counter)", kFiling, kApostille,
        kTranslationFork,
        "Power of attorney so that an in-country proxy can order RENIEC or municipal actas at the counter.",
        "A notary abroad, with an apostille, or the Italian consulate of the country of residence", ""),
}};

#undef DOC
#undef US_VITAL_ISSUING
#undef US_VITAL_NOTE
#undef STANDS_IN_FOR_APOSTILLE

namespace {
constexpr bool R = true;   // required
constexpr bool A = false;  // if applicable

// Each pair is a catalogue doc id and its requirement mark. US_BIRTH_LONG_FORM, HAGUE_APOSTILLE
// and TRANSLATION_PACK are marked required in all eight lists.
constexpr PathwayDocument kBirthRegAbroadDocs[] = {
    {"US_BIRTH_LONG_FORM", R}, {"HAGUE_APOSTILLE", R},           {"TRANSLATION_PACK", R},
    {"PROOF_JURISDICTION", A}, {"DOC_BENEFICIO_DECLARATION", A},
};
// The only list with CONSULAR_FORMS and the only one that requires PROOF_JURISDICTION. The birth
// list marks that proof as if-applicable.
constexpr PathwayDocument kJsAdminConsulateDocs[] = {
    {"RESEARCH_ANTENATI", A},
    {"IT_NASCITA_COPIA_INTEGRALE", R},
    {"IT_BATTESIMO_AUTH", A},
    {"US_BIRTH_LONG_FORM", R},
    {"US_MARRIAGE", R},
    {"US_DEATH", A},
    {"US_NATURALIZATION_CERT", A},
    {"US_NO_RECORD_NAT", A},
    {"HAGUE_APOSTILLE", R},
    {"TRANSLATION_PACK", R},
    {"CONSULAR_FORMS", R},
    {"PROOF_JURISDICTION", R},
    {"DOC_COMUNE_APPT_NOTICE", A},
    {"DOC_DOMANDA_PROTOCOL", A},
    {"DOC_PRENOTAMI_CONFIRM_EMAIL", A},
    {"DOC_CONSULAR_SECTION_EMAIL", A},
    {"DOC_FEE_600_PROOF", A},
    {"DOC_STORICO_RESIDENZA", A},
    {"DOC_BENEFICIO_DECLARATION", A},
};
// Drops the consular forms, the jurisdiction proof and the baptism fallback of the consulate list,
// and requires the residency registration instead.
constexpr PathwayDocument kJsAdminComuneDocs[] = {
    {"RESEARCH_ANTENATI", A},
    {"IT_NASCITA_COPIA_INTEGRALE", R},
    {"US_BIRTH_LONG_FORM", R},
    {"US_MARRIAGE", R},
    {"US_DEATH", A},
    {"US_NATURALIZATION_CERT", A},
    {"US_NO_RECORD_NAT", A},
    {"HAGUE_APOSTILLE", R},
    {"TRANSLATION_PACK", R},
    {"IT_ISCRIZIONE_ANAGRAFICA", R},
    {"DOC_COMUNE_APPT_NOTICE", A},
    {"DOC_DOMANDA_PROTOCOL", A},
    {"DOC_STORICO_RESIDENZA", A},
    {"DOC_BENEFICIO_DECLARATION", A},
};
// All three judicial lists require PROCURA_ALLE_LITI. This one has no naturalization certificate,
// only the if-applicable no-record proof.
constexpr PathwayDocument kJsJudicial1948Docs[] = {
    {"RESEARCH_ANTENATI", A}, {"IT_NASCITA_COPIA_INTEGRALE", R}, {"US_BIRTH_LONG_FORM", R}, {"US_MARRIAGE", R},
    {"US_DEATH", A},          {"US_NO_RECORD_NAT", A},           {"HAGUE_APOSTILLE", R},    {"TRANSLATION_PACK", R},
    {"PROCURA_ALLE_LITI", R},
};
// Requires the naturalization certificate, and adds as if-applicable the three ids of
// BR_CNN_EVIDENCE_DOC_IDS: the citation pack, the foreign title and the Brazilian certificate.
constexpr PathwayDocument kJsJudicialMinorDocs[] = {
    {"RESEARCH_ANTENATI", A},
    {"IT_NASCITA_COPIA_INTEGRALE", R},
    {"US_BIRTH_LONG_FORM", R},
    {"US_MARRIAGE", R},
    {"US_NATURALIZATION_CERT", R},
    {"HAGUE_APOSTILLE", R},
    {"TRANSLATION_PACK", R},
    {"PROCURA_ALLE_LITI", R},
    {"DOC_SSUU_24045_CITATION", A},
    {"DOC_FOREIGN_IUS_SOLI_TITLE", A},
    {"DOC_BR_CNN", A},
};
// Holds all eight ids of APPOINTMENT_EVIDENCE_DOC_IDS, each marked if-applicable, beside the core
// documents and the referral citation pack.
constexpr PathwayDocument kJsJudicialLaw74Docs[] = {
    {"RESEARCH_ANTENATI", A},
    {"IT_NASCITA_COPIA_INTEGRALE", R},
    {"US_BIRTH_LONG_FORM", R},
    {"US_MARRIAGE", R},
    {"HAGUE_APOSTILLE", R},
    {"TRANSLATION_PACK", R},
    {"PROCURA_ALLE_LITI", R},
    {"DOC_PRENOTAMI_SCREENSHOT", A},
    {"DOC_PRENOTAMI_ACCOUNT_EMAIL", A},
    {"DOC_PRENOTAMI_CONFIRM_EMAIL", A},
    {"DOC_CONSULAR_SECTION_EMAIL", A},
    {"DOC_DOMANDA_PROTOCOL", A},
    {"DOC_FEE_600_PROOF", A},
    {"DOC_CONSULATE_CORRESPONDENCE", A},
    {"DOC_CONSULATE_WAITLIST", A},
    {"DOC_EMBASSY_SUSPENSION_NOTICE", A},
    {"DOC_GDPR_ART15_PACKET", A},
    {"DOC_COST_ORD_147_CITATION", A},
};
// Neither naturalization list holds an Italian ancestor act. B1_LANGUAGE is required here but only
// if-applicable in the residency list.
constexpr PathwayDocument kNatMarriageDocs[] = {
    {"US_BIRTH_LONG_FORM", R}, {"US_MARRIAGE", R},     {"FBI_BACKGROUND", R},
    {"B1_LANGUAGE", R},        {"HAGUE_APOSTILLE", R}, {"TRANSLATION_PACK", R},
};
// The only list that requires both the residency registration and the criminal-record checks, with
// the residence-history certificate if applicable.
constexpr PathwayDocument kNatResidencyDocs[] = {
    {"US_BIRTH_LONG_FORM", R}, {"FBI_BACKGROUND", R},           {"B1_LANGUAGE", A},           {"HAGUE_APOSTILLE", R},
    {"TRANSLATION_PACK", R},   {"IT_ISCRIZIONE_ANAGRAFICA", R}, {"DOC_STORICO_RESIDENZA", A},
};
}  // namespace

// Binds each PathwayId to its list, in PATHWAYS order. Each list's length comes from its own
// array.
constexpr std::array<PathwayDocuments, kPathwayCount> PATHWAY_DOCS = {{
    {PathwayId::kBirthRegAbroad, kBirthRegAbroadDocs},
    {PathwayId::kJsAdminConsulate, kJsAdminConsulateDocs},
    {PathwayId::kJsAdminComune, kJsAdminComuneDocs},
    {PathwayId::kJsJudicial1948, kJsJudicial1948Docs},
    {PathwayId::kJsJudicialMinor, kJsJudicialMinorDocs},
    {PathwayId::kJsJudicialLaw74, kJsJudicialLaw74Docs},
    {PathwayId::kNatMarriage, kNatMarriageDocs},
    {PathwayId::kNatResidency, kNatResidencyDocs},
}};

// Text forms of the two levels that R and A mark, for the requirement column of MD_DOCUMENTS.
constexpr std::string_view REQUIREMENT_REQUIRED = "required";
constexpr std::string_view REQUIREMENT_IF_APPLICABLE = "if_applicable";

// ---------------------------------------------------------------------------
// Triage facts

constexpr std::array<FactSpec, kFactCount> TRIAGE_FACTS = {{
    {Fact::kAncestorNaturalizedBeforeNextBirth, "ancestor_naturalized_before_next_birth",
     "the Italian ancestor naturalized abroad before the next generation was born"},
    {Fact::kNextGenMinorAtNaturalization, "next_gen_minor_at_naturalization",
     "the next generation was a minor when the ancestor naturalized"},
    {Fact::kMaternalChildBornBefore1948, "maternal_child_born_before_1948",
     "the line passes through a mother to a child born before 1948"},
    {Fact::kMeetsLaw74ParentGrandparentExclusiveItalian, "meets_law74_parent_grandparent_exclusive_italian",
     "a parent or grandparent was exclusively Italian (false means the test fails)"},
    {Fact::kFiledBefore2025_03_27Rome, "filed_before_2025_03_27_rome",
     "a request was filed before 27 Mar 2025, Rome time"},
    {Fact::kPreferComuneResidency, "prefer_comune_residency",
     "the applicant prefers to file at an Italian comune after taking up residence"},
    {Fact::kParentAlreadyRecognizedItalian, "parent_already_recognized_italian",
     "a parent is already recognized as Italian"},
    {Fact::kRegisteringMinorForeignBirth, "registering_minor_foreign_birth",
     "the case is the registration of a minor's foreign birth"},
    {Fact::kMarriageToItalian, "marriage_to_italian", "the applicant is married to an Italian citizen"},
    {Fact::kSevereNameMismatch, "severe_name_mismatch", "names or dates disagree badly across the records"},
    {Fact::kPost1992BipolarMinorIssue, "post_1992_bipolar_minor_issue",
     "a minor issue for people who were dual citizens after 1992"},
    {Fact::kPre2025ClearIntentClaim, "pre_2025_clear_intent_claim",
     "a claim of clear intent to file before 27 Mar 2025"},
    {Fact::kLaw74UnderConstitutionalReview, "law74_under_constitutional_review",
     "watch the constitutional review of law 74/2025"},
    {Fact::kMinorSezioniUniteWatch, "minor_sezioni_unite_watch", "watch the Sezioni Unite doctrine on the minor issue"},
    {Fact::kAppointmentImpossibleClaim, "appointment_impossible_claim", "booking or filing was practically impossible"},
    {Fact::kAbroadApplicantLongHorizon, "abroad_applicant_long_horizon",
     "an applicant abroad whose filing lies years ahead"},
    {Fact::kItalianParentGpResidencyPlan, "italian_parent_gp_residency_plan",
     "a parent or grandparent is a citizen by birth and Italian residence is planned"},
    {Fact::kComuneAbisClaim, "comune_abis_claim", "a municipal letter a / a-bis claim"},
    {Fact::kBeneficioArt4Track, "beneficio_art4_track", "the art. 4 benefit declaration is being followed"},
    {Fact::kRiacquistoWindowClaim, "riacquisto_window_claim", "a reacquisition within the window"},
    {Fact::kConsularAbisClaim, "consular_abis_claim", "a consular letter a / a-bis claim"},
    {Fact::kConsularCapWatch, "consular_cap_watch", "watch the consular intake cap"},
    {Fact::kAuBirthOnOrAfter1986_08_20, "au_birth_on_or_after_1986_08_20",
     "Australia: a birth on or after 20 Aug 1986"},
    {Fact::kBrDigitalDocOrEapostilleClaim, "br_digital_doc_or_eapostille_claim",
     "Brazil: a digital certidão or an e-Apostille"},
    {Fact::kBrNameVariantOrAportuguesamentoClaim, "br_name_variant_or_aportuguesamento_claim",
     "Brazil: name variants or aportuguesamento"},
    {Fact::kArNaturalizationOnOrAfter1974_09_12, "ar_naturalization_on_or_after_1974_09_12",
     "Argentina: a naturalization on or after 12 Sep 1974"},
    {Fact::kArCabaPartidaClaim, "ar_caba_partida_claim", "Argentina: a CABA digital partida"},
    {Fact::kDoLibroExtranjeriaOrForeignBookClaim, "do_libro_extranjeria_or_foreign_book_claim",
     "Dominican Republic: an entry of the foreigners' book"},
    {Fact::kVeActaNotInSarenClaim, "ve_acta_not_in_saren_claim", "Venezuela: an acta not digitized in SAREN"},
    {Fact::kVeConsularServicesDarkClaim, "ve_consular_services_dark_claim", "Venezuela: consular services closed"},
    {Fact::kVeNameHispanicizationClaim, "ve_name_hispanicization_claim", "Venezuela: hispanicized names"},
    {Fact::kChCiecConv16Claim, "ch_ciec_conv16_claim", "Switzerland: the CIEC Convention 16 extract"},
    {Fact::kChNaturalizationDecreeClaim, "ch_naturalization_decree_claim",
     "Switzerland: the naturalization decree decides Clock A"},
    {Fact::kFrCnfNeededClaim, "fr_cnf_needed_claim", "France: the CNF is needed"},
    {Fact::kFrEu1191FormClaim, "fr_eu_1191_form_claim", "France: the EU 2016/1191 form"},
    {Fact::kFrAlgeria1962_63Claim, "fr_algeria_1962_63_claim", "France: the Algeria 1962/63 transition"},
    {Fact::kPeReniecOnlineBlockedClaim, "pe_reniec_online_blocked_claim", "Peru: the RENIEC online order is blocked"},
    {Fact::kBeCopieNotExtraitClaim, "be_copie_not_extrait_claim", "Belgium: the copie intégrale, not the extrait"},
    {Fact::kBeEidWallClaim, "be_eid_wall_claim", "Belgium: the Just-on-web eID wall"},
    {Fact::kBeArt11ThirdGenClaim, "be_art11_third_gen_claim", "Belgium: art. 11 third generation"},
    {Fact::kBeDualNationality2008Claim, "be_dual_nationality_2008_claim", "Belgium: dual nationality from 28 Apr 2008"},
    {Fact::kMxSideaPrintoutClaim, "mx_sidea_printout_claim", "Mexico: a SIDEA printout"},
    {Fact::kArApostilleSeatMatrixClaim, "ar_apostille_seat_matrix_claim",
     "Argentina: the apostille seat × province matrix"},
    {Fact::kArBaPrenotamiSuspendedClaim, "ar_ba_prenotami_suspended_claim",
     "Argentina: Buenos Aires Prenot@Mi booking suspended"},
    {Fact::kBrCrcNoInteiroTeorClaim, "br_crc_no_inteiro_teor_claim", "Brazil: the CRC portal sells no inteiro teor"},
    {Fact::kVePubPaymentFirewallClaim, "ve_pub_payment_firewall_claim", "Venezuela: the SAREN PUB payment firewall"},
    {Fact::kDoLibroTranscripcion16914BClaim, "do_libro_transcripcion_16914_b_claim",
     "Dominican Republic: a Ley 169-14 Group B Libro de Transcripción entry"},
    {Fact::kDoActaUnicaMaskClaim, "do_acta_unica_mask_claim",
     "Dominican Republic: the Acta Única may hide the book type"},
}};

// Prefixes the label of every switch after the first six, so the help text marks them as
// research-only. It is undefined right after the table.
#define SOFT "research soft flag: "
// One switch per fact except four: filing before the cutoff, a parent already recognized,
// registering a foreign birth, and marriage to an Italian. That gives 44 switches for 48 facts.
// The third field is true only for flag-law74-fail, whose fact's own text says false means
// failure; RED_FLAG_RULES and the first SOFT_RULES entry both test that fact for false.
constexpr std::array<FactSwitch, 44> FACT_SWITCHES = {{
    {"flag-nat-before-birth", Fact::kAncestorNaturalizedBeforeNextBirth, false,
     "ancestor naturalized before the next generation's birth"},
    {"flag-minor-issue", Fact::kNextGenMinorAtNaturalization, false,
     "next generation a minor at the parent's naturalization"},
    {"flag-maternal-1948", Fact::kMaternalChildBornBefore1948, false,
     "maternal transmission, child born before 1948-01-01"},
    {"flag-law74-fail", Fact::kMeetsLaw74ParentGrandparentExclusiveItalian, true,
     "fails the alleged parent/grandparent exclusive-Italian administrative test"},
    {"flag-name-mismatch", Fact::kSevereNameMismatch, false, "severe name or date mismatches across records"},
    {"flag-prefer-comune", Fact::kPreferComuneResidency, false, "prefer the comune residency administrative path"},
    {"flag-bipolar-minor", Fact::kPost1992BipolarMinorIssue, false,
     SOFT "post-1992 dual-citizen Minor Issue nuance (never auto-routes)"},
    {"flag-safe-harbor", Fact::kPre2025ClearIntentClaim, false, SOFT "pre-2025 clear-intent / safe-harbor claim"},
    {"flag-law74-court", Fact::kLaw74UnderConstitutionalReview, false, SOFT "Law 74/2025 under constitutional review"},
    {"flag-minor-sezioni", Fact::kMinorSezioniUniteWatch, false, SOFT "Minor Issue Sezioni Unite calendar watch"},
    {"flag-appt-impossible", Fact::kAppointmentImpossibleClaim, false,
     SOFT "appointment or filing practically impossible (evidence pack only)"},
    {"flag-rome-central", Fact::kAbroadApplicantLongHorizon, false,
     SOFT "central ministry intake of judicial cases from 1 Jan 2029 (consulate through 2028)"},
    {"flag-nat-2yr-parent-gp", Fact::kItalianParentGpResidencyPlan, false,
     SOFT "art. 9 two-year residency (parent or grandparent Italian by birth) and lett. d storico research"},
    {"flag-comune-abis", Fact::kComuneAbisClaim, false,
     SOFT "Circ. 26185 lett. a/a-bis municipal protocol or appointment (not Prenot@Mi)"},
    {"flag-beneficio-art4", Fact::kBeneficioArt4Track, false,
     SOFT "art. 4 beneficio and the Circ. 19951 deadline of 31 May 2029"},
    {"flag-riacquisto", Fact::kRiacquistoWindowClaim, false, SOFT "riacquisto window 1 Jul 2025 – 31 Dec 2027"},
    {"flag-consular-abis", Fact::kConsularAbisClaim, false,
     SOFT "consular a/a-bis through Prenot@Mi or section e-mail (not the comune route)"},
    {"flag-consular-cap", Fact::kConsularCapWatch, false, SOFT "L. 11/2026 consular annual intake cap through 2028"},
    {"flag-au-birth-post-1986", Fact::kAuBirthOnOrAfter1986_08_20, false,
     SOFT "Australia conditional ius soli, birth on or after 20 Aug 1986"},
    {"flag-br-digital-doc-reject", Fact::kBrDigitalDocOrEapostilleClaim, false,
     SOFT "Brazil digital certidão / e-Apostille rejection risk"},
    {"flag-br-crc-no-inteiro-teor", Fact::kBrCrcNoInteiroTeorClaim, false,
     SOFT "Brazil national CRC portal sells a breve relato, not the inteiro teor"},
    {"flag-br-name-variant", Fact::kBrNameVariantOrAportuguesamentoClaim, false,
     SOFT "Brazil name variants; the CNN must list every variant"},
    {"flag-ar-nat-post-1974", Fact::kArNaturalizationOnOrAfter1974_09_12, false,
     SOFT "Argentina naturalization on or after 12 Sep 1974"},
    {"flag-ar-caba-two-pdf", Fact::kArCabaPartidaClaim, false,
     SOFT "Argentina CABA partida, two PDFs treated as one document"},
    {"flag-do-libro-extranjeria", Fact::kDoLibroExtranjeriaOrForeignBookClaim, false,
     SOFT "Dominican foreign-book registration, not an ordinary soil title"},
    {"flag-do-libro-transcripcion", Fact::kDoLibroTranscripcion16914BClaim, false,
     SOFT "Dominican Ley 169-14 Group B Libro de Transcripción (Res. " DO_RESOLUTION ")"},
    {"flag-do-acta-unica-mask", Fact::kDoActaUnicaMaskClaim, false, SOFT "Dominican Acta Única may hide the book type"},
    {"flag-ve-acta-not-digitized", Fact::kVeActaNotInSarenClaim, false, SOFT "Venezuela acta not in SAREN"},
    {"flag-ve-consular-dark", Fact::kVeConsularServicesDarkClaim, false, SOFT "Venezuelan consular services closed"},
    {"flag-ve-pub-payment-firewall", Fact::kVePubPaymentFirewallClaim, false,
     SOFT "Venezuela SAREN payment needs a domestic bank and a Venezuelan mobile"},
    {"flag-ve-name-hispanicization", Fact::kVeNameHispanicizationClaim, false, SOFT "Venezuela hispanicized names"},
    {"flag-ch-conv16", Fact::kChCiecConv16Claim, false, SOFT "Switzerland, order the CIEC Convention 16 extract"},
    {"flag-ch-nat-decree", Fact::kChNaturalizationDecreeClaim, false,
     SOFT "Switzerland Clock A, naturalization decree / SEM Negativ"},
    {"flag-fr-cnf", Fact::kFrCnfNeededClaim, false, SOFT "France, the CNF is the nationality title"},
    {"flag-fr-eu-1191", Fact::kFrEu1191FormClaim, false, SOFT "France, copie intégrale plus the EU 2016/1191 annex"},
    {"flag-fr-algeria-1962", Fact::kFrAlgeria1962_63Claim, false, SOFT "France, Algeria 1962/63 transition"},
    {"flag-pe-online-blocked", Fact::kPeReniecOnlineBlockedClaim, false,
     SOFT "Peru, RENIEC DNI wall, in-country proxy with power of attorney"},
    {"flag-be-copie-not-extrait", Fact::kBeCopieNotExtraitClaim, false, SOFT "Belgium, copie intégrale not extrait"},
    {"flag-be-eid-wall", Fact::kBeEidWallClaim, false, SOFT "Belgium, Just-on-web eID wall"},
    {"flag-be-art11-third-gen", Fact::kBeArt11ThirdGenClaim, false, SOFT "Belgium, art. 11 third generation"},
    {"flag-be-dual-2008", Fact::kBeDualNationality2008Claim, false,
     SOFT "Belgium, dual nationality from 28 Apr 2008, not retroactive"},
    {"flag-mx-sidea-reject", Fact::kMxSideaPrintoutClaim, false, SOFT "Mexico, SIDEA printout rejected"},
    {"flag-ar-apostille-seat", Fact::kArApostilleSeatMatrixClaim, false,
     SOFT "Argentina, apostille seat × province matrix"},
    {"flag-ar-ba-prenotami-suspended", Fact::kArBaPrenotamiSuspendedClaim, false,
     SOFT "Argentina, Buenos Aires Prenot@Mi booking suspended after 28 Mar 2025"},
}};
#undef SOFT

// ---------------------------------------------------------------------------
// Red flags and routing

constexpr std::array<RedFlagRule, 7> RED_FLAG_RULES = {{
    {{Fact::kAncestorNaturalizedBeforeNextBirth},
     std::nullopt,
     "CHAIN_BROKEN_NAT_BEFORE_BIRTH",
     "Ancestor naturalized before next generation birth",
     "Administrative jure sanguinis chain is typically broken; bloodline claim via that ancestor is usually closed.",
     std::nullopt,
     true},
    {{Fact::kNextGenMinorAtNaturalization},
     std::nullopt,
     "MINOR_ISSUE",
     "Minor Issue (parental naturalization while next gen was a minor)",
     "Cass. SS.UU. 24045/2026 (deposit 26 Jul 2026) favors L. 555/1912 Art. 7 for birth bipolidi (Italian + foreign "
     "from birth). Official Circ. 43347/2024 §1 may still cause consulate/comune denials until a superseding "
     "circular — admin lag. Soft-flag SF_MINOR_SEZIONI_UNITE; judicial path often used while admin practice catches "
     "up. Pre-1975 minority age under 21 is a research hint only. Not legal advice.",
     PathwayId::kJsJudicialMinor,
     true},
    {{Fact::kMaternalChildBornBefore1948},
     std::nullopt,
     "MATERNAL_1948",
     "Pre-1948 maternal transmission",
     "Consulate admin path usually unavailable; 1948 / equality judicial cases are common. Verify with counsel.",
     PathwayId::kJsJudicial1948,
     true},
    {{Fact::kMeetsLaw74ParentGrandparentExclusiveItalian, false},
     Fact::kFiledBefore2025_03_27Rome,
     "LAW74_GENERATIONAL",
     "Law 74/2025 / Law74-style generational block (alleged)",
     "If admin rules require parent/grandparent exclusive Italian and facts fail that test, admin path may be "
     "closed. Confirm primary statute before deciding — [NEEDS VERIFICATION].",
     PathwayId::kJsJudicialLaw74,
     true},
    {{Fact::kSevereNameMismatch},
     std::nullopt,
     "NAME_MISMATCH",
     "Severe name / date mismatches across records",
     "May need US 'one and the same' (OATS) court order before apostille; consulate standards vary — soft-flag "
     "only, not a rejection verdict.",
     std::nullopt,
     false},
    {{Fact::kPost1992BipolarMinorIssue},
     std::nullopt,
     "BIPOLIDI_MINOR_SOFT",
     "Post-1992 bipolidi / dual-citizen Minor Issue nuance",
     "Doctrine for dual citizens after 1992 remains contested. Soft-flag only — do not auto-route; counsel must "
     "evaluate. [NEEDS VERIFICATION]",
     PathwayId::kJsJudicialMinor,
     false},
    {{Fact::kPre2025ClearIntentClaim},
     std::nullopt,
     "SAFE_HARBOR_SOFT",
     "Pre-27 Mar 2025 'clear intent' / safe-harbor claim",
     "Whether correspondence or appointments count as safe harbor is litigation-dependent. Soft-flag only — never "
     "assert eligibility. [NEEDS VERIFICATION]",
     PathwayId::kJsJudicialLaw74,
     false},
}};

namespace {
// Spelled like the first of the seven RED_FLAG_RULES codes. Two ROUTE_RULES carry this value, so
// the code and this constant must be renamed together. Among the red-flag rules, only
// LAW74_GENERATIONAL tests a fact for false and names a second fact. Their last field is true for
// the first four rules and false for the three whose details call themselves soft flags.
constexpr std::string_view kChainBroken = "CHAIN_BROKEN_NAT_BEFORE_BIRTH";
}  // namespace

// Fields: up to two facts, a red-flag code, a pathway, the target pathway and a source label.
// Three rows repeat the pathways that RED_FLAG_RULES suggest and share the label red_flag. The two
// chain-broken rows differ only in the residency-plan fact. The last row has every condition empty
// and the label default_admin.
constexpr std::array<RouteRule, 9> ROUTE_RULES = {{
    {Fact::kRegisteringMinorForeignBirth, Fact::kParentAlreadyRecognizedItalian, "", std::nullopt,
     PathwayId::kBirthRegAbroad, "birth_reg"},
    {Fact::kMarriageToItalian, std::nullopt, "", std::nullopt, PathwayId::kNatMarriage, "marriage"},
    {Fact::kItalianParentGpResidencyPlan, std::nullopt, kChainBroken, std::nullopt, PathwayId::kNatResidency,
     "chain_broken_nat_2yr_hint"},
    {std::nullopt, std::nullopt, kChainBroken, std::nullopt, PathwayId::kNatResidency, "chain_broken_fallback"},
    {std::nullopt, std::nullopt, "", PathwayId::kJsJudicialMinor, PathwayId::kJsJudicialMinor, "red_flag"},
    {std::nullopt, std::nullopt, "", PathwayId::kJsJudicial1948, PathwayId::kJsJudicial1948, "red_flag"},
    {std::nullopt, std::nullopt, "", PathwayId::kJsJudicialLaw74, PathwayId::kJsJudicialLaw74, "red_flag"},
    {Fact::kPreferComuneResidency, std::nullopt, "", std::nullopt, PathwayId::kJsAdminComune, "prefer_comune"},
    {std::nullopt, std::nullopt, "", std::nullopt, PathwayId::kJsAdminConsulate, "default_admin"},
}};

// A source label outside the ROUTE_RULES labels. MD_HEAD has a triage_source line that shows a
// source label.
constexpr std::string_view ROUTE_SOURCE_OVERRIDE = "override";

// Plain text with no placeholders. MD_HEAD.disclaimer wraps a {disclaimer} value in a quote line.
constexpr std::string_view TRIAGE_DISCLAIMER =
    "Not legal advice. Pathway IDs are checklist templates — never 'you are eligible'. Verify Law 74/2025, "
    "Circular 43347, and consulate rules against primary sources. Never auto-book Prenot@Mi, auto-file GDPR "
    "Art.15, or claim documents are correct. YouTube / firm channels are not primary law.";

// ---------------------------------------------------------------------------
// Soft flags

constexpr std::array<std::string_view, 8> APPOINTMENT_EVIDENCE_DOC_IDS = {
    "DOC_PRENOTAMI_SCREENSHOT",      "DOC_PRENOTAMI_ACCOUNT_EMAIL",  "DOC_PRENOTAMI_CONFIRM_EMAIL",
    "DOC_CONSULAR_SECTION_EMAIL",    "DOC_CONSULATE_CORRESPONDENCE", "DOC_CONSULATE_WAITLIST",
    "DOC_EMBASSY_SUSPENSION_NOTICE", "DOC_GDPR_ART15_PACKET",
};
// Evidence lists used by SOFT_FLAGS, and every id in them is a DOC_CATALOG row. The municipal and
// consular a-bis lists share only DOC_DOMANDA_PROTOCOL, matching the split that
// MD_SOFT_FLAGS.do_not_conflate warns about.
constexpr std::array<std::string_view, 2> MUNICIPAL_A_BIS_DOC_IDS = {"DOC_COMUNE_APPT_NOTICE", "DOC_DOMANDA_PROTOCOL"};
constexpr std::array<std::string_view, 4> CONSULAR_A_BIS_DOC_IDS = {
    "DOC_PRENOTAMI_CONFIRM_EMAIL", "DOC_CONSULAR_SECTION_EMAIL", "DOC_DOMANDA_PROTOCOL", "DOC_FEE_600_PROOF"};
constexpr std::array<std::string_view, 1> BENEFICIO_DOC_IDS = {"DOC_BENEFICIO_DECLARATION"};
constexpr std::array<std::string_view, 1> LETT_D_RESIDENCY_DOC_IDS = {"DOC_STORICO_RESIDENZA"};
// Shared by the minor-issue flag and thirteen single-country flags (AU, BR digital and CRC, AR
// accord and CABA, the three DO flags and four VE flags), so a change here reaches all of them.
constexpr std::array<std::string_view, 2> MINOR_SSUU_EVIDENCE_DOC_IDS = {"DOC_SSUU_24045_CITATION",
                                                                         "DOC_FOREIGN_IUS_SOLI_TITLE"};
// The same two ids plus the Brazilian non-naturalization row, used only by the name-variant flag.
constexpr std::array<std::string_view, 3> BR_CNN_EVIDENCE_DOC_IDS = {"DOC_SSUU_24045_CITATION",
                                                                     "DOC_FOREIGN_IUS_SOLI_TITLE", "DOC_BR_CNN"};
constexpr std::array<std::string_view, 1> LAW74_CJEU_EVIDENCE_DOC_IDS = {"DOC_COST_ORD_147_CITATION"};
constexpr std::array<std::string_view, 1> CH_CONV16_DOC_IDS = {"DOC_CIEC_CONV16_EXTRACT"};
constexpr std::array<std::string_view, 1> CH_CLOCK_A_DOC_IDS = {"DOC_CH_NAT_DECREE"};
// One list serves both the CNF flag and the Algeria transition flag.
constexpr std::array<std::string_view, 1> FR_CNF_DOC_IDS = {"DOC_FR_CNF"};
constexpr std::array<std::string_view, 1> FR_EU_1191_DOC_IDS = {"DOC_EU_2016_1191_ANNEX"};
constexpr std::array<std::string_view, 1> PE_PROXY_DOC_IDS = {"DOC_PE_PROXY_POA"};
constexpr std::array<std::string_view, 1> BE_COPIE_DOC_IDS = {"DOC_BE_COPIE_INTEGRALE"};
// The Belgian flags share these lists: the copie intégrale alone for the eID and dual-nationality
// flags, with the EU annex for copie-not-extrait, and with the foreign title for art. 11.
constexpr std::array<std::string_view, 2> BE_EU_1191_DOC_IDS = {"DOC_BE_COPIE_INTEGRALE", "DOC_EU_2016_1191_ANNEX"};
constexpr std::array<std::string_view, 2> BE_ART11_DOC_IDS = {"DOC_BE_COPIE_INTEGRALE", "DOC_FOREIGN_IUS_SOLI_TITLE"};
constexpr std::array<std::string_view, 1> MX_COPIA_FIEL_DOC_IDS = {"DOC_MX_COPIA_FIEL"};
// The Argentine seat-matrix flag points at the general apostille row. The Buenos Aires booking
// flag points at two of the eight appointment-evidence ids.
constexpr std::array<std::string_view, 1> AR_APOSTILLE_DOC_IDS = {"HAGUE_APOSTILLE"};
constexpr std::array<std::string_view, 2> AR_BA_BOOKING_DOC_IDS = {"DOC_PRENOTAMI_SCREENSHOT",
                                                                   "DOC_CONSULATE_CORRESPONDENCE"};

// Named copies of three more macros. BE_DUAL_FROM also sits inside the Belgian dual-nationality
// detail, and the two question macros inside two long texts.
constexpr std::string_view BE_DUAL_NATIONALITY_FROM = BE_DUAL_FROM;
constexpr std::string_view ORD_147_CJEU_QUESITO_IT = QUESITO_IT;
constexpr std::string_view ORD_147_CJEU_QUESITO_EN = QUESITO_EN;

// One spec per SoftFlagId, sized by kSoftFlagCount: id, code, title, detail, a one-line summary
// and an evidence list. These line up with the code, title, detail, ui_posture and evidence_docs
// slots of MD_SOFT_FLAGS. Only SF_AUTH_REGIME_MISMATCH holds {forced}, {country} and {default}
// placeholders, which need filling before display. Four entries have no evidence documents: venue,
// riacquisto, consular cap and regime mismatch.
constexpr std::array<SoftFlagSpec, kSoftFlagCount> SOFT_FLAGS = {{
    {SoftFlagId::kLaw74Costituzionale, "SF_LAW74_COSTITUZIONALE",
     "Law 74/2025 / Law74 — Cost. 63 + Ord. 147 (CJEU referral)",
     "Corte Costituzionale judgment **63/2026** left art. 3-bis standing on the Torino referral: never say Law "
     "74/2025 was struck down. Order **147/2026** (deposited 23 Jul 2026; ECLI IT:COST:2026:147; Mantova and "
     "Campobasso joined) is an Art. 267 TFEU referral to the Court of Justice on arts. 9 TEU and 20 TFEU against "
     "art. 3-bis of L. 91/1992 (DL 36/2025 → L. 74/2025); the constitutional proceedings are suspended. A referral "
     "is not a repeal and does not undo judgment 63. Question referred (IT): \"" QUESITO_IT
     "\" In English: \"" QUESITO_EN
     "\" No public case number of the Court of Justice was known as of 2026-07-29. Consult counsel; Mirn does not "
     "predict the outcome. " RESEARCH_LABEL_ONLY,
     "Law 74/2025 stands (Cost. 63/2026); Ord. 147/2026 CJEU referral pending — not a strike-down; consult counsel.",
     LAW74_CJEU_EVIDENCE_DOC_IDS},
    {SoftFlagId::kMinorSezioniUnite, "SF_MINOR_SEZIONI_UNITE",
     "Minor Issue — Sezioni Unite 24045/2026 deposited (Art. 7 bipolidi)",
     "Cass. **Sezioni Unite 24045/2026** (sezionale 125/2026; hearing 14 Apr 2026; deposited 26 Jul 2026): people "
     "who were Italian by blood and foreign by soil from birth keep Italian citizenship despite a parent's later "
     "naturalization (L. 555/1912 art. 7 autonomous, art. 12 residual). The Interior circular 43347/2024 §1 (its "
     "listing last modified 25 Oct 2024) still tells clerks otherwise, and a judgment does not rewrite circulars: "
     "never call 43347 repealed. Circular 19951 (12 Mar 2026) only extends the beneficio deadline. Collect "
     "DOC_SSUU_24045_CITATION and DOC_FOREIGN_IUS_SOLI_TITLE. A pre-1975 minority age under 21 is a research hint "
     "only. " RESEARCH_LABEL_ONLY,
     "SS.UU. 24045/2026 favors birth bipolidi; Circ. 43347 admin lag may remain — collect the citation pack and the "
     "foreign birth title.",
     MINOR_SSUU_EVIDENCE_DOC_IDS},
    {SoftFlagId::kApptImpossible, "SF_APPT_IMPOSSIBLE", "Appointment / filing practically impossible (claim)",
     "Collect dated booking and consulate evidence over weeks or months. Cassazione **13818/2026** lets courts find "
     "an interest to sue when the administration blocks the presentation of a request. This is not eligibility, not "
     "grandfathering and not art. 3-bis equivalence. Booking screenshots are no municipal a-bis evidence (use "
     "DOC_COMUNE_APPT_NOTICE and DOC_DOMANDA_PROTOCOL). Never label the user \"grandfathered\". " RESEARCH_LABEL_ONLY,
     "Evidence pack only: dated booking and consulate records; never \"grandfathered\".", APPOINTMENT_EVIDENCE_DOC_IDS},
    {SoftFlagId::kVenueRomeCentral,
     "SF_VENUE_ROME_CENTRAL",
     "MAECI central JS from 1 Jan 2029 — postal originals",
     "Under **L. 11/2026**, from 1 Jan 2029 adult recognition abroad goes to a central Foreign Ministry (MAECI) "
     "office, by post only, with paper originals and proof of fee; the address is not yet known. Through 2028 the "
     "consulate of residence stays competent. Mirn does not mail or file. " RESEARCH_LABEL_ONLY,
     "Through 2028 the consulate of residence; from 1 Jan 2029 the MAECI central office by post (address not yet "
     "known).",
     {}},
    {SoftFlagId::kNat2yrParentGp, "SF_NAT_2YR_PARENT_GP", "Art. 9 — 2y Italy residency (parent/GP citizen-by-birth)",
     "For **art. 9** naturalization, Italian residence may drop from three to two years when a parent or "
     "grandparent is a citizen by birth. Art. 3-bis letter d needs a certificato storico di residenza showing the "
     "parent's two continuous years in Italy after acquiring citizenship and before the child's "
     "birth. " RESEARCH_LABEL_ONLY,
     "Art. 9: two years' residency possible (parent/GP citizen by birth); lett. d needs DOC_STORICO_RESIDENZA.",
     LETT_D_RESIDENCY_DOC_IDS},
    {SoftFlagId::kCass13818Hint, "SF_CASS_13818_HINT",
     "Cassazione 13818/2026 — interest to sue when admin blocks filing",
     "Cassazione **13818/2026**: when the administration blocks the filing, courts may find an interest to sue; the "
     "dated evidence pack is what matters. Mirn does not file suits. " RESEARCH_LABEL_ONLY,
     "Interest-to-sue hint for counsel; Mirn never files suits.", APPOINTMENT_EVIDENCE_DOC_IDS},
    {SoftFlagId::kComuneABis, "SF_COMUNE_A_BIS", "Circ. 26185 lett. a / a-bis — municipal domanda / appointment",
     "Circular **26185**: letter a is a domanda filed with its documents by 23:59 on 27 Mar 2025; letter a-bis is a "
     "domanda filed on the day of an appointment that the comune set and communicated by that deadline. The evidence "
     "is the protocol time stamp and the appointment notice, never booking screenshots. " RESEARCH_LABEL_ONLY,
     "Municipal a/a-bis: the comune's protocol stamp and appointment notice, not Prenot@Mi screenshots.",
     MUNICIPAL_A_BIS_DOC_IDS},
    {SoftFlagId::kBeneficioArt4, "SF_BENEFICIO_ART4",
     "Beneficio di legge (art. 4) — Circ. 19951 soft deadline 31 May 2029",
     "The **art. 4** benefit is not citizenship from birth, and the parent must be a citizen by birth. It takes a "
     "declaration in person plus €250 per minor. Circular 19951 moves the deadline to 31 May 2029 for the eligible "
     "minors without enlarging the class; prefer the Interior Ministry over consular pages that still show 31 May "
     "2026. " RESEARCH_LABEL_ONLY,
     "Art. 4 declaration in person + €250 per minor; Circ. 19951 soft deadline 31 May 2029.", BENEFICIO_DOC_IDS},
    {SoftFlagId::kRiacquistoWindow,
     "SF_RIACQUISTO_WINDOW",
     "Riacquisto soft calendar — 1 Jul 2025 – 31 Dec 2027",
     "Circular **26185** opens the reacquisition window from 1 Jul 2025 to 31 Dec 2027 for losses under L. 555/1912 "
     "not after 15 Aug 1992; it does not cover renunciations from 16 Aug 1992. " RESEARCH_LABEL_ONLY,
     "Riacquisto window 1 Jul 2025 – 31 Dec 2027 (L. 555/1912 losses up to 15 Aug 1992).",
     {}},
    {SoftFlagId::kConsularABis, "SF_CONSULAR_A_BIS", "Consular lett. a / a-bis — Prenot@Mi or section email",
     "The same letters in the **consular** pattern: a Prenot@Mi booking confirmation or an institutional "
     "consular-section e-mail by 23:59 Rome time on 27 Mar 2025. Never declare anyone grandfathered, and never "
     "equate this with the municipal evidence. " RESEARCH_LABEL_ONLY,
     "Consular a/a-bis: Prenot@Mi confirmation or section e-mail by 27 Mar 2025 23:59 Rome; not municipal evidence.",
     CONSULAR_A_BIS_DOC_IDS},
    {SoftFlagId::kConsularCap,
     "SF_CONSULAR_CAP",
     "L. 11/2026 consular annual intake cap through 2028",
     "Until 1 Jan 2029 each consulate's yearly adult intake is at most the adult recognitions that it concluded in "
     "2025, with a floor of 100. Never invent quotas; a seat's own notice applies to that seat "
     "only. " RESEARCH_LABEL_ONLY,
     "Cap per seat: its 2025 adult recognitions, floor 100, through 2028; read the seat's own notice.",
     {}},
    {SoftFlagId::kAuConditionalIusSoli, "SF_AU_CONDITIONAL_IUS_SOLI",
     "Australia — conditional ius soli on/after 20 Aug 1986",
     "An Australian birth on or after **20 Aug 1986** does not alone prove citizenship by soil. Collect the parents' "
     "citizen or permanent-resident status at the birth, or a citizenship certificate or qualifying "
     "passport. " RESEARCH_LABEL_ONLY,
     "AU birth on/after 20 Aug 1986: prove a parent's citizen/PR status or hold a citizenship certificate.",
     MINOR_SSUU_EVIDENCE_DOC_IDS},
    {SoftFlagId::kBrDigitalDocReject, "SF_BR_DIGITAL_DOC_REJECT",
     "Brazil — digital certidão / e-Apostille rejection risk",
     "São Paulo and many consulates reject e-Apostilles and digital-only certidões; the CRC Nacional portal sells "
     "only a breve relato. Order the paper **inteiro teor** from the holding cartório with a paper CNJ "
     "apostille. " RESEARCH_LABEL_ONLY,
     "Paper inteiro teor + paper CNJ apostille; avoid e-Apostille and digital-only packs.",
     MINOR_SSUU_EVIDENCE_DOC_IDS},
    {SoftFlagId::kBrNameVariant, "SF_BR_NAME_VARIANT", "Brazil — name variants / aportuguesamento on CNN",
     "Italian and Portuguese spellings drift (aportuguesamento). The **CNN** (Certidão Negativa de Naturalização) "
     "request must list every variant seen in the vault. " RESEARCH_LABEL_ONLY,
     "List every name variant on the CNN request.", BR_CNN_EVIDENCE_DOC_IDS},
    {SoftFlagId::kArDualNatAccord1974, "SF_AR_DUAL_NAT_ACCORD_1974",
     "Argentina — IT–AR dual-nationality Accord (12 Sep 1974)",
     "The Italy–Argentina dual-nationality accord is in force from **12 Sep 1974**. For a naturalization on or after "
     "that date, research accord adherence before assuming loss of Italian citizenship. " RESEARCH_LABEL_ONLY,
     "AR naturalization on/after 12 Sep 1974: research Accord adherence first.", MINOR_SSUU_EVIDENCE_DOC_IDS},
    {SoftFlagId::kArCabaTwoPdf, "SF_AR_CABA_TWO_PDF", "Argentina CABA — two-PDF partida pair",
     "A CABA digital partida comes as **two PDF files**, the acta scan (IF/ACTA) and the GEDO delivery certificate, "
     "that form one document: keep and present them together. " RESEARCH_LABEL_ONLY,
     "Keep the IF/ACTA and GEDO PDFs together as one document.", MINOR_SSUU_EVIDENCE_DOC_IDS},
    {SoftFlagId::kDoLibroExtranjeria, "SF_DO_LIBRO_EXTRANJERIA",
     "Dominican Republic — Libro de Extranjería (not ordinary soil title)",
     "An extract of the foreigners' book (**Libro de Extranjería**) is no ordinary civil-book soil title. Collect an "
     "acta of the ordinary register before tagging DOC_FOREIGN_IUS_SOLI_TITLE. " RESEARCH_LABEL_ONLY,
     "Foreign-book entry is not a soil title: get an acta of the ordinary register.", MINOR_SSUU_EVIDENCE_DOC_IDS},
    {SoftFlagId::kVeActaNotDigitized, "SF_VE_ACTA_NOT_DIGITIZED",
     "Venezuela — acta not in SAREN (archival / poder path)",
     "Since 11 Jun 2026 digitized **SAREN** actas can get an online certified copy and e-apostille; an acta outside "
     "SAREN needs in-person work through a poder. " RESEARCH_LABEL_ONLY,
     "Not in SAREN: plan a poder or in-country retrieval.", MINOR_SSUU_EVIDENCE_DOC_IDS},
    {SoftFlagId::kVeConsularDark, "SF_VE_CONSULAR_DARK", "Venezuela — consular services dark / venue elsewhere",
     "Venezuelan consulates in the United States are **dark**. Route poderes through an open seat (commonly Mexico) "
     "or a foreign notary plus apostille; document supply is not the Italian filing venue. " RESEARCH_LABEL_ONLY,
     "VE consulates in the US closed: use an open seat (commonly Mexico) or a notary + apostille.",
     MINOR_SSUU_EVIDENCE_DOC_IDS},
    {SoftFlagId::kVeNameHispanicization, "SF_VE_NAME_HISPANICIZATION",
     "Venezuela — hispanicized names vs Italian records",
     "**Hispanicized names** (Giuseppe → José) against Italian records need a rectificación or a counsel "
     "memo. " RESEARCH_LABEL_ONLY,
     "Hispanicized names: rectificación or counsel memo.", MINOR_SSUU_EVIDENCE_DOC_IDS},
    {SoftFlagId::kChCiec16Force, "SF_CH_CIEC_16_FORCE",
     "Switzerland — order the CIEC Convention 16 extract, not Conv. 34",
     "Italy is party to CIEC **Convention 16** but not to Convention 34: order the Convention 16 plurilingual extract "
     "by name. " RESEARCH_LABEL_ONLY,
     "Order the CIEC Convention 16 extract by name (not Conv. 34).", CH_CONV16_DOC_IDS},
    {SoftFlagId::kChClockANatDecree, "SF_CH_CLOCK_A_NAT_DECREE",
     "Switzerland — Clock A is the naturalization decree, not the birth act",
     "For Swiss lines the deciding fact is the **naturalization decree** date (or a SEM negative certificate when "
     "there was none), not the birth act or a family sheet (Familienschein). The decree needs an "
     "apostille. " RESEARCH_LABEL_ONLY,
     "Clock A = naturalization decree / SEM Negativbescheinigung; apostille the decree.", CH_CLOCK_A_DOC_IDS},
    {SoftFlagId::kFrCnfNotBirthAct, "SF_FR_CNF_NOT_BIRTH_ACT",
     "France — the CNF is the nationality title, not the birth act",
     "The **certificat de nationalité française** (CNF), not the birth act, is the nationality title; never rely on "
     "inter-administration exchange. " RESEARCH_LABEL_ONLY,
     "Request the CNF: the birth act is not the nationality title.", FR_CNF_DOC_IDS},
    {SoftFlagId::kFrEu1191Form, "SF_FR_EU_1191_FORM", "France — copie intégrale plus the EU 2016/1191 annex",
     "Order the copie intégrale with the **EU 2016/1191** multilingual standard form, which is not issued by "
     "default. " RESEARCH_LABEL_ONLY,
     "Ask for the EU 2016/1191 annex when ordering the copie intégrale.", FR_EU_1191_DOC_IDS},
    {SoftFlagId::kFrAlgeria1962_63, "SF_FR_ALGERIA_1962_63",
     "France — Algeria 1962/63 transition (counsel research gate)",
     "French nationality across the **1962/63 Algerian transition** is a counsel question; expect a CNF "
     "request. " RESEARCH_LABEL_ONLY,
     "Algeria 1962/63: counsel research gate; expect a CNF request.", FR_CNF_DOC_IDS},
    {SoftFlagId::kPeOnlineBlocked, "SF_PE_ONLINE_BLOCKED",
     "Peru — RENIEC DNI wall pushes the order to an in-country proxy",
     "The Peruvian **RENIEC** portal needs a national identity card (DNI) and local payment. Give someone at the "
     "counter in Peru a notarized proxy mandate (a notary abroad with an apostille, or the Italian consulate of "
     "residence); never automate the portal. " RESEARCH_LABEL_ONLY,
     "RENIEC DNI wall: an in-country proxy with a power of attorney (DOC_PE_PROXY_POA).", PE_PROXY_DOC_IDS},
    {SoftFlagId::kBeCopieNotExtrait, "SF_BE_COPIE_NOT_EXTRAIT", "Belgium — order the copie intégrale, not the extrait",
     "An **extrait** omits the marginal notes: order the copie intégrale, with the EU 2016/1191 annex inside the "
     "EU. " RESEARCH_LABEL_ONLY,
     "Order the copie intégrale (+ EU 2016/1191 annex), not the extrait.", BE_EU_1191_DOC_IDS},
    {SoftFlagId::kBeEidWall, "SF_BE_EID_WALL", "Belgium — Just-on-web sits behind an eID wall",
     "The Belgian self-service portal (Just-on-web) needs a **Belgian eID**; order by mail or e-mail through the "
     "commune. Never automate the portal or share credentials. " RESEARCH_LABEL_ONLY,
     "eID wall: order by mail or e-mail through the commune.", BE_COPIE_DOC_IDS},
    {SoftFlagId::kBeArt11ThirdGen, "SF_BE_ART11_THIRD_GEN", "Belgium — art. 11 third-generation soil attribution",
     "**Art. 11** of the Belgian nationality code is conditional and generational; confirm the limb that applies "
     "before tagging a soil title. " RESEARCH_LABEL_ONLY,
     "Confirm the art. 11 limb before tagging the soil title.", BE_ART11_DOC_IDS},
    {SoftFlagId::kBeDual2008NotRetro, "SF_BE_DUAL_2008_NOT_RETRO",
     "Belgium — dual nationality allowed from 28 Apr 2008, not retroactively",
     "Belgium allows dual nationality from **" BE_DUAL_FROM "**, not retroactively. " RESEARCH_LABEL_ONLY,
     "Dual nationality from 28 Apr 2008 only; not retroactive.", BE_COPIE_DOC_IDS},
    {SoftFlagId::kMxSideaReject, "SF_MX_SIDEA_REJECT",
     "Mexico — SIDEA printout rejected; state apostille on the copia fiel",
     "The Italian embassy in Mexico City rejects **SIDEA** printouts: order the copia certificada (copia fiel) with "
     "a state apostille; the federal e-Apostille does not cover civil actas. " RESEARCH_LABEL_ONLY,
     "No SIDEA printouts: copia certificada + state apostille.", MX_COPIA_FIEL_DOC_IDS},
    {SoftFlagId::kArApostilleSeatMatrix, "SF_AR_APOSTILLE_SEAT_MATRIX",
     "Argentina — apostille competence follows a seat × province matrix",
     "Which office apostilles a partida depends on the issuing province and its **seat** (seat × province matrix); "
     "budget the CNE search fee of about 5,000 ARS. " RESEARCH_LABEL_ONLY,
     "Resolve the apostille seat for the province; budget about 5,000 ARS for the CNE search.", AR_APOSTILLE_DOC_IDS},
    {SoftFlagId::kArBaPrenotamiSuspended, "SF_AR_BA_PRENOTAMI_SUSPENDED",
     "Argentina — Buenos Aires Prenot@Mi JS booking suspended",
     "The Buenos Aires seat suspended jure sanguinis booking after **" AR_BA_SUSPENDED
     "**. This is a booking-channel fact only; Mirn never books or automates the booking system. " RESEARCH_LABEL_ONLY,
     "Buenos Aires Prenot@Mi JS booking suspended since 28 Mar 2025: a booking-channel fact only.",
     AR_BA_BOOKING_DOC_IDS},
    {SoftFlagId::kBrCrcNoInteiroTeor, "SF_BR_CRC_NO_INTEIRO_TEOR",
     "Brazil — CRC Nacional sells breve relato, not inteiro teor",
     "The CRC Nacional portal issues a **breve relato**, never the inteiro teor. Order directly from the holding "
     "cartório (proof of legitimate interest, payment arranged with that office), then a physical CNJ apostille; "
     "budget courier time. " RESEARCH_LABEL_ONLY,
     "Order the inteiro teor from the holding cartório, then a physical CNJ apostille.", MINOR_SSUU_EVIDENCE_DOC_IDS},
    {SoftFlagId::kVePubPaymentFirewall, "SF_VE_PUB_PAYMENT_FIREWALL",
     "Venezuela — SAREN PUB payment firewall (domestic bank + VE mobile)",
     "Paying a SAREN **PUB** needs a domestic Venezuelan bank account and an SMS to a Venezuelan mobile number; plan "
     "the payment with the person in the country. " RESEARCH_LABEL_ONLY,
     "SAREN PUB needs a VE bank account and a VE mobile: plan it with someone in the country.",
     MINOR_SSUU_EVIDENCE_DOC_IDS},
    {SoftFlagId::kDoLibroTranscripcion16914B, "SF_DO_LIBRO_TRANSCRIPCION_16914_B",
     "Dominican Republic — Ley 169-14 Group B Transcripción is not a birth title",
     "A **Ley 169-14 Group B** entry in the Libro de Transcripción (JCE Res. " DO_RESOLUTION
     ") is a regularization, not a birthright title; Group A is a validated original acta. Confirm the group and the "
     "book. " RESEARCH_LABEL_ONLY,
     "Group B Transcripción (JCE Res. " DO_RESOLUTION ") is not a birth title: confirm the group and the book.",
     MINOR_SSUU_EVIDENCE_DOC_IDS},
    {SoftFlagId::kDoActaUnicaMask, "SF_DO_ACTA_UNICA_MASK",
     "Dominican Republic — Acta Única may mask inscripción vs transcripción",
     "The **Acta Única** format (from " DO_ACTA_UNICA
     ") prints ordinary inscriptions and transcription-book entries alike. Ask the JCE which book the entry comes "
     "from and read the QR or verification data. " RESEARCH_LABEL_ONLY,
     "Acta Única hides the book type: ask the JCE and read the QR / verification data.", MINOR_SSUU_EVIDENCE_DOC_IDS},
    {SoftFlagId::kAuthRegimeMismatch,
     "SF_AUTH_REGIME_MISMATCH",
     "Authentication regime overridden against the country default",
     "Operator forced **{forced}** for **{country}**, whose Mirn default is **{default}**. Overrides are legitimate, "
     "since venue practice moves faster than any table, but record the reason: the competent office can refuse an "
     "instrument that the issuing state does not actually produce. " RESEARCH_LABEL_ONLY,
     "{country} default {default} → forced {forced}; confirm with the competent office.",
     {}},
}};

namespace {
// Builds a FactTest that expects the fact to be set. The one soft-rule test expecting false, in
// the first rule, is written out in full instead.
constexpr FactTest is_true(Fact fact) { return {fact, true}; }
}  // namespace

// Fields: a fact test, an optional second test, a country code, a boolean, the soft flag raised
// and an optional second flag. Thirty-seven rules cover all thirty-eight flags, each named once;
// SF_CASS_13818_HINT appears only as the second flag of the appointment rule. Only the Swiss
// Convention 16 rule sets a country, and only the first two rules have a second test. The mismatch
// rule alone has no fact test and sets the boolean.
constexpr std::array<SoftRule, 37> SOFT_RULES = {{
    {is_true(Fact::kLaw74UnderConstitutionalReview),
     FactTest{Fact::kMeetsLaw74ParentGrandparentExclusiveItalian, false}, "", false, SoftFlagId::kLaw74Costituzionale,
     std::nullopt},
    {is_true(Fact::kNextGenMinorAtNaturalization), is_true(Fact::kMinorSezioniUniteWatch), "", false,
     SoftFlagId::kMinorSezioniUnite, std::nullopt},
    {is_true(Fact::kAuBirthOnOrAfter1986_08_20), std::nullopt, "", false, SoftFlagId::kAuConditionalIusSoli,
     std::nullopt},
    {is_true(Fact::kBrDigitalDocOrEapostilleClaim), std::nullopt, "", false, SoftFlagId::kBrDigitalDocReject,
     std::nullopt},
    {is_true(Fact::kBrCrcNoInteiroTeorClaim), std::nullopt, "", false, SoftFlagId::kBrCrcNoInteiroTeor, std::nullopt},
    {is_true(Fact::kArNaturalizationOnOrAfter1974_09_12), std::nullopt, "", false, SoftFlagId::kArDualNatAccord1974,
     std::nullopt},
    {is_true(Fact::kDoLibroExtranjeriaOrForeignBookClaim), std::nullopt, "", false, SoftFlagId::kDoLibroExtranjeria,
     std::nullopt},
    {is_true(Fact::kDoLibroTranscripcion16914BClaim), std::nullopt, "", false, SoftFlagId::kDoLibroTranscripcion16914B,
     std::nullopt},
    {is_true(Fact::kDoActaUnicaMaskClaim), std::nullopt, "", false, SoftFlagId::kDoActaUnicaMask, std::nullopt},
    {is_true(Fact::kBrNameVariantOrAportuguesamentoClaim), std::nullopt, "", false, SoftFlagId::kBrNameVariant,
     std::nullopt},
    {is_true(Fact::kArCabaPartidaClaim), std::nullopt, "", false, SoftFlagId::kArCabaTwoPdf, std::nullopt},
    {is_true(Fact::kVeActaNotInSarenClaim), std::nullopt, "", false, SoftFlagId::kVeActaNotDigitized, std::nullopt},
    {is_true(Fact::kVeConsularServicesDarkClaim), std::nullopt, "", false, SoftFlagId::kVeConsularDark, std::nullopt},
    {is_true(Fact::kVePubPaymentFirewallClaim), std::nullopt, "", false, SoftFlagId::kVePubPaymentFirewall,
     std::nullopt},
    {is_true(Fact::kVeNameHispanicizationClaim), std::nullopt, "", false, SoftFlagId::kVeNameHispanicization,
     std::nullopt},
    {is_true(Fact::kChCiecConv16Claim), std::nullopt, "CH", false, SoftFlagId::kChCiec16Force, std::nullopt},
    {is_true(Fact::kChNaturalizationDecreeClaim), std::nullopt, "", false, SoftFlagId::kChClockANatDecree,
     std::nullopt},
    {is_true(Fact::kFrCnfNeededClaim), std::nullopt, "", false, SoftFlagId::kFrCnfNotBirthAct, std::nullopt},
    {is_true(Fact::kFrEu1191FormClaim), std::nullopt, "", false, SoftFlagId::kFrEu1191Form, std::nullopt},
    {is_true(Fact::kFrAlgeria1962_63Claim), std::nullopt, "", false, SoftFlagId::kFrAlgeria1962_63, std::nullopt},
    {is_true(Fact::kPeReniecOnlineBlockedClaim), std::nullopt, "", false, SoftFlagId::kPeOnlineBlocked, std::nullopt},
    {is_true(Fact::kBeCopieNotExtraitClaim), std::nullopt, "", false, SoftFlagId::kBeCopieNotExtrait, std::nullopt},
    {is_true(Fact::kBeEidWallClaim), std::nullopt, "", false, SoftFlagId::kBeEidWall, std::nullopt},
    {is_true(Fact::kBeArt11ThirdGenClaim), std::nullopt, "", false, SoftFlagId::kBeArt11ThirdGen, std::nullopt},
    {is_true(Fact::kBeDualNationality2008Claim), std::nullopt, "", false, SoftFlagId::kBeDual2008NotRetro,
     std::nullopt},
    {is_true(Fact::kMxSideaPrintoutClaim), std::nullopt, "", false, SoftFlagId::kMxSideaReject, std::nullopt},
    {is_true(Fact::kArApostilleSeatMatrixClaim), std::nullopt, "", false, SoftFlagId::kArApostilleSeatMatrix,
     std::nullopt},
    {is_true(Fact::kArBaPrenotamiSuspendedClaim), std::nullopt, "", false, SoftFlagId::kArBaPrenotamiSuspended,
     std::nullopt},
    {std::nullopt, std::nullopt, "", true, SoftFlagId::kAuthRegimeMismatch, std::nullopt},
    {is_true(Fact::kAppointmentImpossibleClaim), std::nullopt, "", false, SoftFlagId::kApptImpossible,
     SoftFlagId::kCass13818Hint},
    {is_true(Fact::kComuneAbisClaim), std::nullopt, "", false, SoftFlagId::kComuneABis, std::nullopt},
    {is_true(Fact::kConsularAbisClaim), std::nullopt, "", false, SoftFlagId::kConsularABis, std::nullopt},
    {is_true(Fact::kAbroadApplicantLongHorizon), std::nullopt, "", false, SoftFlagId::kVenueRomeCentral, std::nullopt},
    {is_true(Fact::kConsularCapWatch), std::nullopt, "", false, SoftFlagId::kConsularCap, std::nullopt},
    {is_true(Fact::kItalianParentGpResidencyPlan), std::nullopt, "", false, SoftFlagId::kNat2yrParentGp, std::nullopt},
    {is_true(Fact::kBeneficioArt4Track), std::nullopt, "", false, SoftFlagId::kBeneficioArt4, std::nullopt},
    {is_true(Fact::kRiacquistoWindowClaim), std::nullopt, "", false, SoftFlagId::kRiacquistoWindow, std::nullopt},
}};

// Two entries of body and role, matching the {body} and {role} slots of MD_COURT. Both role texts
// repeat court facts also held in SOFT_FLAGS and RED_FLAG_RULES, and the constitutional entry
// pastes both question macros, so these texts must be kept in step.
constexpr std::array<CourtEntry, 2> COURT_GLOSSARY = {{
    {"Corte Costituzionale",
     "Decides whether a law complies with the Constitution. Judgment 63/2026 left art. 3-bis of Law 74/2025 "
     "standing (Torino referral). Order 147/2026 (deposited 23 Jul 2026; ECLI IT:COST:2026:147) referred the "
     "Mantova and Campobasso cases to the Court of Justice of the EU under Art. 267 TFEU (arts. 9 TEU and 20 TFEU "
     "against the original bar of art. 3-bis) and suspended its own proceedings; a referral is not a strike-down. "
     "Question referred (IT): \"" QUESITO_IT "\" In English: \"" QUESITO_EN
     "\" Mirn does not predict the outcome in Luxembourg."},
    {"Corte di Cassazione",
     "Sets how lower courts interpret the law. The Sezioni Unite judgment 24045/2026 (sezionale 125/2026; deposited "
     "26 Jul 2026) settled the Minor Issue for people who were dual nationals from birth under L. 555/1912 art. 7. "
     "Judgment 13818/2026 concerns the interest to sue when the administration blocks the presentation of a "
     "request, not eligibility. The Interior Ministry's circular 43347/2024 §1 still directs clerks until a "
     "superseding circular (administrative lag, not a change of doctrine); circular 19951 concerns only the "
     "beneficio declaration."},
}};

// ---------------------------------------------------------------------------
// Messages and fixed lines of the commands

constexpr std::string_view INVALID_PATHWAY_SUFFIX = " is not a valid PathwayId";
// Follows the rejected value in a pathway or regime error, so the enum type names become part of
// the user-facing message.
constexpr std::string_view INVALID_REGIME_SUFFIX = " is not a valid AuthRegime";
// The same dash as MD_REGIME.no_instrument and MD_DOCUMENTS.no_regime, held in three separate
// constants.
constexpr std::string_view NO_INSTRUMENT_MARK = "—";
// Close to the first sentence of MD_REGIME.closing, but the two are separate strings, so a change
// of wording needs both.
constexpr std::string_view AUTH_REGIMES_CLOSING =
    "Research labels only — an authentication regime is never an eligibility claim.";

// ---------------------------------------------------------------------------
// The citizenship plan: its files, document status and fixed texts

constexpr std::string_view PLAYBOOK_DIR = "playbook";
// Together with PLAYBOOK_DIR these name the project's plan files. The status tests read
// playbook/citizenship-plan.json and playbook/CITIZENSHIP.md.
constexpr std::string_view PLAN_NAME = "citizenship-plan.json";
constexpr std::string_view MD_NAME = "CITIZENSHIP.md";
constexpr std::string_view FIND_PLAN_NAME = "find-plan.json";
constexpr std::string_view DAMAGED_PLAN_SUFFIX = ".corrupt-";

// MD_HEAD.planned spells TENTATIVE out itself instead of reading this constant, so the two must
// change together.
constexpr std::string_view PLAN_CONFIDENCE = "TENTATIVE";
constexpr std::string_view PLAN_NOTE =
    "Citizenship document checklist (K183/K186/K224). Research copies ≠ filing-grade. Authenticate originals "
    "before translation. Human files at consulate/comune/court — Mirn only organizes the pack. Soft-flags and "
    "authentication regimes are research labels, not eligibility.";
constexpr std::string_view FIND_CONTEXT_NOTE =
    "From `mirn find plan` — use comune here when ordering *copie integrali*. Research scans ≠ filing-grade.";

// Order matters. status.cc gives a row with no entry the token at index 0, and
// accepted_status_tokens and the expected list of the invalid-status message keep this order; the
// tests compare that message word for word. Adding a token also changes the count of eleven those
// tests assert.
constexpr std::array<std::string_view, 11> DOC_STATUSES = {
    "identified",          "requested",    "received",   "apostilled", "translated", "checklist_complete",
    "appointment_pending", "under_review", "recognized", "na",         "skipped",
};
// normalize_status compares aliases after lower-casing, so each alias must be lower case. Each
// canonical side must be in DOC_STATUSES, or set_document_status rejects the mapped token. An
// alias equal to a canonical token would take precedence over it.
constexpr std::array<StatusAlias, 4> STATUS_ALIASES = {{
    {"needed", "identified"},
    {"ordered", "requested"},
    {"filed", "under_review"},
    {"submitted", "under_review"},
}};

// Messages passed through fill: each {name} must match a key the caller supplies.
// set_document_status passes project_id here, status and expected for INVALID_STATUS, and doc_id
// for UNKNOWN_DOC_ID. Those values arrive already quoted by literal, which is why the messages add
// no quotes of their own.
constexpr std::string_view NO_PLAN_YET =
    "No citizenship plan yet — run `mirn citizenship checklist --project {project_id}` first";
// These two are thrown as they stand, without fill, so they must not contain placeholders.
constexpr std::string_view PLAN_NOT_OBJECT = "citizenship-plan.json must be a JSON object";
constexpr std::string_view INVALID_STATUS = "invalid status {status}; expected one of: {expected}";
constexpr std::string_view DOC_ID_REQUIRED = "doc_id required";
constexpr std::string_view UNKNOWN_DOC_ID = "unknown doc_id {doc_id} for this pathway checklist";
constexpr std::string_view NOT_UTF8 = "{path} is not UTF-8 text ({detail})";
constexpr std::string_view FACTS_NOT_OBJECT = "--facts-json must contain a JSON object";
// The two halves of one rule: --doc and --set are accepted only together, and each message names
// the half that is missing.
constexpr std::string_view DOC_REQUIRES_SET = "--doc requires --set <status>";
constexpr std::string_view SET_REQUIRES_DOC = "--set requires --doc <doc_id>";
constexpr std::string_view CHECKLIST_SUMMARY =
    "citizenship checklist: pathway={pathway} red_flags={red_flags} → {markdown}";
constexpr std::string_view CHECKLIST_JSON = "  json: {plan}";
constexpr std::string_view PREVIOUS_PLAN_KEPT = "citizenship checklist: previous plan unreadable; kept as {file}";

// Designated initialisers must follow the MarkdownHead member order. planned hard-codes TENTATIVE
// and the three false settings instead of reading them from PLAN_CONFIDENCE or elsewhere.
constexpr MarkdownHead MD_HEAD = {
    .title = "# Citizenship checklist — `{project_id}`",
    .planned =
        "Planned: {planned} · confidence: **TENTATIVE** · auto_merge: false · auto_file: false · "
        "legal_advice: false",
    .disclaimer = "> {disclaimer}",
    .pathway_heading = "## Pathway",
    .pathway_id = "- **ID:** `{id}`",
    .pathway_title = "- **Title:** {title}",
    .pathway_venue = "- **Venue:** {venue}",
    .triage_source = "- **Triage source:** `{source}`",
};
constexpr MarkdownFind MD_FIND = {
    .heading = "## From Find plan",
    .subject = "- **{name}** — place `{place}` · year `{year}`",
    .unknown = "?",
};
// halt_admin starts with a space because it follows a flag line. admin_halted is a separate
// paragraph that refers to the --pathway override.
constexpr MarkdownRedFlags MD_RED_FLAGS = {
    .heading = "## Red flags",
    .flag = "- **{code}** — {title}",
    .halt_admin = " **[HALT ADMIN]**",
    .detail = "  - {detail}",
    .suggested_pathway = "  - Suggested pathway: `{pathway}`",
    .admin_halted =
        "**Admin path halted.** Do not book Prenot@Mi for an admin recognition until counsel confirms; "
        "use the judicial pathway checklist or re-run with `--pathway` override after review.",
};
// The slots follow the SoftFlagSpec fields in order. do_not_conflate states the same split that
// the municipal and consular a-bis evidence lists keep.
constexpr MarkdownSoftFlags MD_SOFT_FLAGS = {
    .heading = "## Soft flags (research only — K186–K189)",
    .do_not_conflate = "> **Do not conflate:** Circ. 26185 municipal a-bis ≠ consular Prenot@Mi / section-email a-bis.",
    .flag = "- **{code}** — {title}",
    .detail = "  - {detail}",
    .ui_posture = "  - UI: {ui_posture}",
    .evidence_docs = "  - Evidence docs: {doc_ids}",
};
constexpr MarkdownCourt MD_COURT = {
    .heading = "## Court glossary",
    .entry = "- **{body}** — {role}",
};
// gate takes both {code} and {require} in one line, matching the gate code and requirement fields
// of FOREIGN_IUS_SOLI_GUIDES. The date field has no slot here.
constexpr MarkdownGuides MD_GUIDES = {
    .heading = "## Foreign ius soli title guides (Clock A — research only)",
    .intro =
        "> Soft checklists for `DOC_FOREIGN_IUS_SOLI_TITLE`. Not eligibility. Circ. 43347 admin lag may remain "
        "until Interior rewrite.",
    .question = "- {question}",
    .country = "### {label} (`{country}`)",
    .model = "- Model: {model}",
    .primary_proof = "- Primary proof: {primary_proof}",
    .corroborating = "- Corroborating: {corroborating}",
    .derivative_red_flags = "- Derivative red flags: {derivative_red_flags}",
    .pack_tip = "- Pack tip: {pack_tip}",
    .gate = "- Conditional gate (`{code}`): {require}",
};
// instrument_doc_id starts with a space because it follows the instrument text. no_country, forced
// and not_forced are the values for the {country} and {forced} slots of the country line.
constexpr MarkdownRegime MD_REGIME = {
    .heading = "## Authentication regime",
    .regime = "- **Regime:** `{id}` — {label}",
    .instrument = "- **Instrument:** {instrument}",
    .instrument_doc_id = " (`{doc_id}`)",
    .country = "- **Issuing country:** {country} · operator override: {forced}",
    .no_instrument = "—",
    .no_country = "not set",
    .forced = "yes",
    .not_forced = "no",
    .detail = "- {detail}",
    .overlay = "- **Country overlay:** {overlay_note}",
    .closing =
        "> Research label only — an authentication regime is never an eligibility claim. Confirm the current "
        "instrument with the competent office.",
};
// The status, status_note and status_updated lines read the three members that
// apply_statuses_to_documents writes onto each row. The status test looks for these three lines
// one after another, so their order and wording are checked.
constexpr MarkdownDocuments MD_DOCUMENTS = {
    .heading = "## Documents",
    .table_head = "| ID | Status | Req | Authentication | Translation | Filing-grade |",
    .table_rule = "|----|--------|-----|----------------|-------------|--------------|",
    .table_row = "| `{doc_id}` | {status} | {requirement} | {authentication} | {translation} | {grade} |",
    .no_regime = "—",
    .regime = "`{regime}`",
    .filing_grade = "yes",
    .research_only = "research only",
    .section = "### `{doc_id}` — {title}",
    .status = "- Status: **{status}**",
    .status_note = "- Status note: {status_note}",
    .status_updated = "- Status updated: {status_updated}",
    .purpose = "- Purpose: {purpose}",
    .issuing = "- Issuing: {issuing}",
    .note = "- Note: {note}",
};
// failure_mode formats the items of a stage's failure list, which only the first jure sanguinis
// stage has. Each line is indented to sit under its numbered stage.
constexpr MarkdownStages MD_STAGES = {
    .heading = "## Stages",
    .stage = "{step}. **{title}**",
    .action = "   - {action}",
    .done_when = "   - Done when: {done_when}",
    .failure_mode = "   - Failure mode: {failure_mode}",
};
// Nine lines in order, where the empty strings are blank lines. The preferred sequence uses
// display words for some DOC_STATUSES tokens, not the tokens themselves.
constexpr std::array<std::string_view, 9> MD_CLOSING = {
    "---",
    "## Never claim (product / UPL)",
    "",
    "- Do **not** say: you are eligible · documents are correct · Ready to File · Approved",
    "- Prefer: Identified → Requested → Received → Checklist Complete → Appointment Pending → Under Consular Review "
    "→ Recognized",
    "- Soft-flags (bipolidi / safe harbor / OATS / appointment evidence) never hard-code a pathway outcome",
    "- Never auto-file GDPR Art.15 or Prenot@Mi bots",
    "",
    "Related: `mirn find plan` (locate acts) → order *copie integrali* → this checklist → `mirn citizenship status "
    "--doc … --set requested` → `mirn concierge pack`. Never auto-approve truth.ged from citizenship docs.",
};

// ---------------------------------------------------------------------------
// Buyer glossary

constexpr std::array<GlossaryEntry, 15> BUYER_GLOSSARY = {{
    {"civil record / act", "atto (atti)",
     "An official entry in the civil register: a birth, marriage or death. It is not a baptism entry in a parish "
     "book.",
     "/italian-words/"},
    {"municipality", "comune",
     "The town hall that keeps the modern civil registers. A frazione (hamlet) belongs to a comune but is not one.",
     "/italian-words/"},
    {"full certified copy", "copia integrale (dell'atto)",
     "The full copy that the comune certifies, the grade a filing needs. The research scans on Antenati are not "
     "this.",
     "/italy-records/"},
    {"extract / abstract", "estratto",
     "A shorter extract of a civil record. Consulates often ask for the full copia integrale instead.",
     "/italian-words/"},
    {"births / marriages / deaths", "Nati / Matrimoni / Morti",
     "The register types on Antenati. Start with Nati when the birth year is known.", "/italy-records/"},
    {"place / locality", "località", "The place field on Antenati. Use the comune's name when you know it.",
     "/italy-records/"},
    {"record type", "tipologia", "The Antenati filter that picks Nati, Matrimoni or Morti.", "/italy-records/"},
    {"apostille", "apostille",
     "The international authentication stamp that a US (or other) vital record needs before it is used in Italy.",
     "/italian-words/"},
    {"authentication regime", "regime di autenticazione",
     "Which stamp or form makes a foreign record usable in Italy: an apostille, the EU form, a CIEC extract or "
     "consular legalization. A research label, not a verdict on the case.",
     "/italian-words/"},
    {"Hague apostille", "apostille (Convenzione dell'Aja 1961)",
     "One stamp accepted between the member states of the Hague Convention. The record itself is apostilled, never "
     "the translation alone.",
     "/italian-words/"},
    {"EU multilingual standard form", "modulo standard multilingue (Reg. UE 2016/1191)",
     "The annex form that the issuing EU registrar attaches; for the fields it covers, no apostille and no "
     "translation are needed.",
     "/italian-words/"},
    {"CIEC plurilingual extract", "estratto plurilingue (Conv. CIEC 16)",
     "A civil-status extract in several languages. Ask for the Convention 16 form: Italy is not a party to "
     "Convention 34.",
     "/italian-words/"},
    {"consular legalization", "legalizzazione consolare",
     "The competent Italian consulate's stamp when the issuing country is outside the Hague system. Check the "
     "consulate's current instructions.",
     "/italian-words/"},
    {"consular appointment system", "Prenot@Mi",
     "The online booking of many Italian consulates. Mirn never books on your behalf.", "/italian-words/"},
    {"family tree file", "GEDCOM (.ged)",
     "The standard export of the genealogy sites (Ancestry, FamilySearch and others). Import it on Mirn Home.",
     "/familysearch-ancestry/"},
}};
// GLOSSARY_ROW fills term_en, term_it and plain from each BUYER_GLOSSARY entry. The fourth field,
// a site path, is left out of the row, and GLOSSARY_FULL joins {base} with the path most entries
// share.
constexpr std::string_view GLOSSARY_HEADING = "## Words you’ll see";
constexpr std::string_view GLOSSARY_TABLE_HEAD = "| English | Italian | Plain meaning |";
constexpr std::string_view GLOSSARY_TABLE_RULE = "| --- | --- | --- |";
constexpr std::string_view GLOSSARY_ROW = "| {term_en} | *{term_it}* | {plain} |";
constexpr std::string_view GLOSSARY_FULL = "Full glossary: {base}/italian-words/";

#undef AU_CUTOFF
#undef AR_ACCORD
#undef AR_BA_SUSPENDED
#undef DO_RESOLUTION
#undef DO_ACTA_UNICA
#undef BE_DUAL_FROM
#undef QUESITO_IT
#undef QUESITO_EN
#undef RESEARCH_LABEL_ONLY

}  // namespace mirn::citizenship
