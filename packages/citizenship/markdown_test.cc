/*
 * Tests the markdown renderer and the buyer glossary against fixed expected text. One hand-written
 * full plan drives an exact whole-output comparison. The other renderer tests edit copies of it to
 * show two things: emptied blocks vanish, and any JSON value in any top-level member, or in
 * several nested places, still renders without throwing. The glossary test sets the guides base
 * through the environment and checks the limit, the row order and the links.
 */
#include "citizenship/markdown.h"

#include <gtest/gtest.h>

#include <string>

#include "common/testing/harness.h"

namespace mirn::citizenship {
namespace {

// A plan with every optional block, written by hand; hand-edited corners
// included (a subject and a row that are no objects, a row without its own
// regime, a subject without name or place).
const char* const kFullPlan = R"json({
  "project_id": "p1",
  "planned": "2026-03-01",
  "note": "Plan note.",
  "pathway": {"id": "JS_JUDICIAL_MINOR", "title": "Judicial (Minor Issue)", "venue": "Tribunale"},
  "triage": {
    "pathway": "JS_JUDICIAL_MINOR",
    "source": "red_flag_minor",
    "admin_halt": true,
    "red_flags": [
      {"code": "MINOR_ISSUE", "title": "Minor Issue", "detail": "Parent naturalised while a minor.",
       "suggested_pathway": "JS_JUDICIAL_MINOR", "halt_admin": true},
      {"code": "NAME_MISMATCH", "title": "Names differ", "detail": "Spellings vary.",
       "suggested_pathway": null, "halt_admin": false}
    ],
    "soft_flags": [
      {"code": "SF_A", "title": "Soft A", "detail": "Detail A.", "ui_posture": "Collect A.",
       "evidence_doc_ids": ["DOC_X", "DOC_Y"]},
      {"code": "SF_B", "title": "Soft B", "detail": "Detail B.", "ui_posture": "Watch B.", "evidence_doc_ids": []}
    ],
    "disclaimer": "Not legal advice."
  },
  "auth_regime": {"id": "ciec_16_34", "label": "CIEC extract", "instrument": "CIEC Convention 16",
                  "instrument_doc_id": "DOC_CIEC", "country": "CH", "forced": true,
                  "overlay_note": "Order Convention 16.", "detail": "Plurilingual extract.", "legal_advice": false},
  "court_glossary": [{"body": "Corte", "role": "Decides."}],
  "foreign_ius_soli_guides": {
    "universal_questions": ["Born on soil?"],
    "countries": [
      {"country": "BR", "label": "Brazil", "model": "Ius soli.", "primary_proof": "Certidão.",
       "corroborating": "RG.", "derivative_red_flags": "Naturalização.", "pack_tip": "Paper copy.",
       "conditional_gate": {"code": "BR_GATE", "require": "Paper apostille."}},
      {"country": "US", "label": "United States", "model": "Soil.", "primary_proof": "Birth certificate.",
       "corroborating": "Passport.", "derivative_red_flags": "N-400.", "pack_tip": "Pair them.",
       "conditional_gate": null}
    ]
  },
  "documents": [
    {"doc_id": "US_MARRIAGE", "title": "US marriage", "purpose": "Marriage.", "issuing": "County",
     "filing_grade": true, "auth_regime": "hague_apostille", "translation": "asseverata", "note": "Long form.",
     "requirement": "required", "status": "requested", "status_note": "Ordered from county",
     "status_updated": "2026-02-27"},
    "not a row",
    {"doc_id": "RESEARCH", "title": "Research images", "purpose": "Find.", "issuing": "Antenati",
     "filing_grade": false, "auth_regime": "none", "translation": "none", "note": "",
     "requirement": "if_applicable", "status": "", "status_note": "", "status_updated": ""},
    {"doc_id": "OLD_ROW", "title": "Old row", "purpose": "P.", "issuing": "I.", "apostille": true,
     "translation": "none", "requirement": "required"}
  ],
  "stages": [
    {"step": 0, "title": "Triage", "actions": ["Capture.", "List."], "done_when": "Pathway chosen.",
     "failure_modes": ["Wrong path."]},
    {"step": 1, "title": "Order", "actions": ["Order acts."], "done_when": "Acts in hand."}
  ],
  "find_context": {
    "planned": "2026-02-28",
    "subject_count": 4,
    "subjects": [
      {"name": "Maria Rossi", "place": "Lucca", "birth_year": 1890, "birth_date": ""},
      {"name": "", "place": "", "birth_year": null, "birth_date": ""},
      "not a subject",
      {"name": "Gio", "place": "Bari", "birth_year": 1890, "birth_date": "1890-05-02"},
      {"name": "Ada", "place": "Cefalù", "birth_year": 1890.0, "birth_date": ""}
    ],
    "note": "From find."
  }
})json";

// The exact render of kFullPlan. The non-object subject and row are missing, and the all-empty
// subject reads "?" throughout. NAME_MISMATCH has no suggested line, SF_B has no evidence line and
// the US guide has no gate line. RESEARCH shows identified and "—", and OLD_ROW gets
// `hague_apostille` from its apostille mark. Stage 1 has no failure modes. The Planned line takes
// the plan's own date, not find_context's.
const char* const kFullMarkdown =
    "# Citizenship checklist — `p1`\n"
    "\n"
    "Planned: 2026-03-01 · confidence: **TENTATIVE** · auto_merge: false · auto_file: false · legal_advice: false\n"
    "\n"
    "Plan note.\n"
    "\n"
    "> Not legal advice.\n"
    "\n"
    "## Pathway\n"
    "\n"
    "- **ID:** `JS_JUDICIAL_MINOR`\n"
    "- **Title:** Judicial (Minor Issue)\n"
    "- **Venue:** Tribunale\n"
    "- **Triage source:** `red_flag_minor`\n"
    "\n"
    "## From Find plan\n"
    "\n"
    "From find.\n"
    "\n"
    "- **Maria Rossi** — place `Lucca` · year `1890`\n"
    "- **?** — place `?` · year `?`\n"
    "- **Gio** — place `Bari` · year `1890-05-02`\n"
    "- **Ada** — place `Cefalù` · year `1890.0`\n"
    "\n"
    "## Red flags\n"
    "\n"
    "- **MINOR_ISSUE** — Minor Issue **[HALT ADMIN]**\n"
    "  - Parent naturalised while a minor.\n"
    "  - Suggested pathway: `JS_JUDICIAL_MINOR`\n"
    "- **NAME_MISMATCH** — Names differ\n"
    "  - Spellings vary.\n"
    "\n"
    "**Admin path halted.** Do not book Prenot@Mi for an admin recognition until counsel confirms; use the "
    "judicial pathway checklist or re-run with `--pathway` override after review.\n"
    "\n"
    "## Soft flags (research only — K186–K189)\n"
    "\n"
    "> **Do not conflate:** Circ. 26185 municipal a-bis ≠ consular Prenot@Mi / section-email a-bis.\n"
    "\n"
    "- **SF_A** — Soft A\n"
    "  - Detail A.\n"
    "  - UI: Collect A.\n"
    "  - Evidence docs: `DOC_X`, `DOC_Y`\n"
    "- **SF_B** — Soft B\n"
    "  - Detail B.\n"
    "  - UI: Watch B.\n"
    "\n"
    "## Court glossary\n"
    "\n"
    "- **Corte** — Decides.\n"
    "\n"
    "## Foreign ius soli title guides (Clock A — research only)\n"
    "\n"
    "> Soft checklists for `DOC_FOREIGN_IUS_SOLI_TITLE`. Not eligibility. Circ. 43347 admin lag may remain until "
    "Interior rewrite.\n"
    "\n"
    "- Born on soil?\n"
    "\n"
    "### Brazil (`BR`)\n"
    "\n"
    "- Model: Ius soli.\n"
    "- Primary proof: Certidão.\n"
    "- Corroborating: RG.\n"
    "- Derivative red flags: Naturalização.\n"
    "- Pack tip: Paper copy.\n"
    "- Conditional gate (`BR_GATE`): Paper apostille.\n"
    "\n"
    "### United States (`US`)\n"
    "\n"
    "- Model: Soil.\n"
    "- Primary proof: Birth certificate.\n"
    "- Corroborating: Passport.\n"
    "- Derivative red flags: N-400.\n"
    "- Pack tip: Pair them.\n"
    "\n"
    "## Authentication regime\n"
    "\n"
    "- **Regime:** `ciec_16_34` — CIEC extract\n"
    "- **Instrument:** CIEC Convention 16 (`DOC_CIEC`)\n"
    "- **Issuing country:** CH · operator override: yes\n"
    "- Plurilingual extract.\n"
    "- **Country overlay:** Order Convention 16.\n"
    "\n"
    "> Research label only — an authentication regime is never an eligibility claim. Confirm the current "
    "instrument with the competent office.\n"
    "\n"
    "## Documents\n"
    "\n"
    "| ID | Status | Req | Authentication | Translation | Filing-grade |\n"
    "|----|--------|-----|----------------|-------------|--------------|\n"
    "| `US_MARRIAGE` | requested | required | `hague_apostille` | asseverata | yes |\n"
    "| `RESEARCH` | identified | if_applicable | — | none | research only |\n"
    "| `OLD_ROW` | identified | required | `hague_apostille` | none | research only |\n"
    "\n"
    "### `US_MARRIAGE` — US marriage\n"
    "\n"
    "- Status: **requested**\n"
    "- Status note: Ordered from county\n"
    "- Status updated: 2026-02-27\n"
    "- Purpose: Marriage.\n"
    "- Issuing: County\n"
    "- Note: Long form.\n"
    "\n"
    "### `RESEARCH` — Research images\n"
    "\n"
    "- Status: **identified**\n"
    "- Purpose: Find.\n"
    "- Issuing: Antenati\n"
    "\n"
    "### `OLD_ROW` — Old row\n"
    "\n"
    "- Status: **identified**\n"
    "- Purpose: P.\n"
    "- Issuing: I.\n"
    "\n"
    "## Stages\n"
    "\n"
    "0. **Triage**\n"
    "   - Capture.\n"
    "   - List.\n"
    "   - Done when: Pathway chosen.\n"
    "   - Failure mode: Wrong path.\n"
    "\n"
    "1. **Order**\n"
    "   - Order acts.\n"
    "   - Done when: Acts in hand.\n"
    "\n"
    "---\n"
    "## Never claim (product / UPL)\n"
    "\n"
    "- Do **not** say: you are eligible · documents are correct · Ready to File · Approved\n"
    "- Prefer: Identified → Requested → Received → Checklist Complete → Appointment Pending → Under Consular "
    "Review → Recognized\n"
    "- Soft-flags (bipolidi / safe harbor / OATS / appointment evidence) never hard-code a pathway outcome\n"
    "- Never auto-file GDPR Art.15 or Prenot@Mi bots\n"
    "\n"
    "Related: `mirn find plan` (locate acts) → order *copie integrali* → this checklist → `mirn citizenship "
    "status --doc … --set requested` → `mirn concierge pack`. Never auto-approve truth.ged from citizenship docs.\n";

TEST(CitizenshipMarkdown, EveryBlockOfAFullPlan) {
  // The comparison is whole-text, so any change to a template in the tables must be mirrored in
  // kFullMarkdown.
  EXPECT_EQ(render_citizenship_markdown(json::parse(kFullPlan)), kFullMarkdown);
}

// The optional blocks leave no trace when their data is empty, and the
// regime's empty instrument and country read as their marks.
TEST(CitizenshipMarkdown, EmptyBlocksAreLeftOut) {
  Json plan = json::parse(kFullPlan);
  plan["triage"]["red_flags"] = Json::array();
  plan["triage"]["soft_flags"] = Json::array();
  plan["court_glossary"] = Json::array();
  plan["foreign_ius_soli_guides"]["countries"] = Json::array();
  plan["find_context"]["subjects"] = Json::array();
  // The regime has empty instrument, country and overlay, forced false and a null document id.
  plan["auth_regime"] =
      Json{{"id", "none"},    {"label", "No stamp"}, {"instrument", ""}, {"country", ""},
           {"forced", false}, {"overlay_note", ""},  {"detail", "D."},   {"instrument_doc_id", nullptr}};
  const std::string md = render_citizenship_markdown(plan);
  // Red flags are emptied while admin_halt stays true, so the missing halted note shows that the
  // note depends on the list.
  for (const char* gone : {"## From Find plan", "## Red flags", "**Admin path halted.**", "## Soft flags",
                           "## Court glossary", "## Foreign ius soli", "Country overlay"}) {
    EXPECT_EQ(md.find(gone), std::string::npos) << gone;
  }
  // The empty instrument reads "—", the empty country reads "not set", forced false reads "no",
  // and the empty overlay gives no line between D. and the end.
  EXPECT_NE(md.find("- **Instrument:** —\n- **Issuing country:** not set · operator override: no\n- D.\n"),
            std::string::npos)
      << md;
  plan.erase("auth_regime");
  // Removing the member, not just emptying it, also drops the whole regime block.
  EXPECT_EQ(render_citizenship_markdown(plan).find("## Authentication regime"), std::string::npos);
}

// Whatever a person leaves in the file, the renderer gives a whole text with
// one final line feed.
TEST(CitizenshipMarkdown, AnyValueInAnyPlaceRenders) {
  // One value of each JSON kind, with empty and non-empty forms of arrays and objects, and both
  // booleans.
  const Json values[] = {
      nullptr,       0, 7, 1.5, "", "text", true, false, Json::array(), Json::array({1, "a", nullptr}), Json::object(),
      Json{{"a", 1}}};
  const Json full = json::parse(kFullPlan);
  // Each of the plan's eleven top-level members is replaced by each value in turn. Every render
  // must still reach the closing text with its final line feed.
  for (const auto& [key, _] : full.items()) {
    for (const Json& value : values) {
      Json plan = full;
      plan[key] = value;
      const std::string md = render_citizenship_markdown(plan);
      EXPECT_TRUE(md.ends_with("citizenship docs.\n")) << key << " = " << json::line(value);
    }
  }
  // Nested places are only required not to throw, since their text then differs in many ways.
  for (const Json& value : values) {
    Json plan = full;
    plan["documents"][0]["status"] = value;
    plan["documents"][0]["doc_id"] = value;
    plan["triage"]["red_flags"][0]["halt_admin"] = value;
    plan["stages"][0]["actions"] = value;
    EXPECT_NO_THROW(render_citizenship_markdown(plan)) << json::line(value);
  }
  // An empty plan still gives the title with an empty id and the Documents table head with no
  // rows. Its Stages heading is followed straight by the closing rule.
  const std::string bare = render_citizenship_markdown(Json::object());
  EXPECT_TRUE(bare.starts_with("# Citizenship checklist — ``\n")) << bare;
  EXPECT_NE(bare.find("## Documents\n\n| ID |"), std::string::npos);
  EXPECT_NE(bare.find("## Stages\n\n---\n"), std::string::npos);
}

TEST(BuyerGlossary, TableOfTheFirstTermsAndTheFullGlossaryLink) {
  // A double trailing slash checks that the base is trimmed before the paths are appended.
  const testing::ScopedEnv base("MIRN_GUIDE_BASE", "https://guides.example/mirn//");
  const std::string head = "## Words you’ll see\n\n| English | Italian | Plain meaning |\n| --- | --- | --- |\n";
  const std::string tail = "\nFull glossary: https://guides.example/mirn/italian-words/\n";
  // With limit 0, only the heading, table head, blank line and full glossary link remain.
  EXPECT_EQ(glossary_markdown(0), head + tail);
  const std::string three = glossary_markdown(3);
  ASSERT_TRUE(three.starts_with(head)) << three;
  ASSERT_TRUE(three.ends_with(tail)) << three;
  const std::vector<std::string> rows =
      testing::lines_of(three.substr(head.size(), three.size() - head.size() - tail.size()));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0].starts_with("| civil record / act | *atto (atti)* | ")) << rows[0];
  EXPECT_TRUE(rows[1].starts_with("| municipality | *comune* | ")) << rows[1];
  EXPECT_TRUE(rows[2].starts_with("| full certified copy | *copia integrale (dell'atto)* | ")) << rows[2];
  EXPECT_NE(glossary_markdown().find("| family tree file | *GEDCOM (.ged)* | "), std::string::npos);
  // A limit above the fifteen terms gives the same text as no limit.
  EXPECT_EQ(glossary_markdown(99), glossary_markdown());

  const std::vector<GlossaryTerm> terms = buyer_glossary();
  ASSERT_EQ(terms.size(), 15u);
  // The third term links under the trimmed base, with no doubled slash.
  EXPECT_EQ(terms[2].see_also, "https://guides.example/mirn/italy-records/");
  EXPECT_EQ(terms[14].term_it, "GEDCOM (.ged)");
  EXPECT_EQ(terms[14].see_also, "https://guides.example/mirn/familysearch-ancestry/");
}

}  // namespace
}  // namespace mirn::citizenship
