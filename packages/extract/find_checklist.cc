// The operator's four-step checklist for one tentative person.
#include "common/text.h"
#include "extract/find_links.h"
#include "extract/research_sites.h"

namespace mirn::extract {

// Uses the same keys that from_json reads, so a step survives a round trip through JSON.
Json ChecklistStep::to_json() const {
  return Json{{"step", step},
              {"title", title},
              {"actions", actions},
              {"done_when", done_when},
              {"failure_modes", failure_modes}};
}

// Missing fields default to step 0 and to empty title and done_when; the two lists come from
// json::get_texts.
ChecklistStep ChecklistStep::from_json(const Json& value) {
  return ChecklistStep{static_cast<int>(json::get_int(value, "step").value_or(0)),
                       json::get_text(value, "title").value_or(""), json::get_texts(value, "actions"),
                       json::get_text(value, "done_when").value_or(""), json::get_texts(value, "failure_modes")};
}

// The place falls back from the comune suggestion to the raw place and then to a placeholder, and
// a missing year becomes a placeholder, so step 2's title and actions always contain text.
std::vector<ChecklistStep> find_checklist_steps(const PersonHint& hint) {
  // The official spelling is used when known, unlike the ladder.
  std::string place = hint.comune_suggestion.value_or("");
  if (place.empty()) place = hint.place;
  if (place.empty()) place = "(comune unknown — resolve via US records first)";
  const std::string year = hint.birth_year ? std::to_string(*hint.birth_year) : "(year unknown)";
  // Fetched once and reused in every guide link below.
  const std::string guide = guide_site();

  // Built apart from the steps because a Belfiore line may be appended before it becomes step 2's
  // actions.
  std::vector<std::string> italian_actions = {
      "Open search-registry Nati for " + place + " / " + year + " (±1–2 years)",
      "Also check Matrimoni / Morti when birth miss",
      "Nominative indexes are incomplete — browse register pages if index empty",
      "Part II / serie “S” = delayed / corrected regs — check when main series misses",
      "If Antenati volume missing → request Comune copia integrale (dual-original)",
      "Cite ARK + act number (not ephemeral s_id) in evidence notes",
      "Save act image into vault raw/; leave merge HUMAN_GATE",
      "Guide: " + guide + "/guides/italy-records/",
      "Words: " + guide + "/guides/italian-words/",
  };
  // Added only when the soft prior resolved a Belfiore code; the resolved name falls back to the
  // place text and the province to a question mark.
  if (const auto prior = place_soft_prior(hint); prior && prior->belfiore) {
    italian_actions.push_back("Belfiore soft prior: " + *prior->belfiore + " (" + prior->resolved_nome.value_or(place) +
                              ", " + prior->prov.value_or("?") + ")");
  }

  // The steps are numbered 1 to 4 in the order returned. Only step 2 depends on the hint; the
  // others use only the guide and author texts.
  return {
      ChecklistStep{
          1,
          "US hometown ladder (K180 order)",
          {onestep_author() +
               " / Ellis passenger list — surname + approx year (failure: ship index miss → try soundex / year ±2)",
           "Naturalization — Declaration of Intention first (often has town); petition second",
           "WWI/WWII draft cards — often list birth town",
           "SS-5 (SSA FOIA) — strongest hometown reveal when other paths stall",
           "USCIS Genealogy Program — A-file / C-file when needed", "IGG NYC indexes if NY/NJ vitals",
           "Guide: " + guide + "/guides/us-records/"},
          "Exact comune name known (not just 'Italy'); note frazione ≠ comune",
          {"Passenger list says only 'Italy' → escalate to Declaration / draft cards / SS-5",
           "Declaration missing town → try petition, then draft cards, then SS-5",
           "Dialect spelling (B↔V) → try alternate comune forms later"},
      },
      ChecklistStep{
          2,
          "Italian civil — Antenati " + place + " around " + year,
          italian_actions,
          "Act image in vault + evidence packet CANDIDATE",
          {"Index empty but registers exist → page browse by year",
           "Antenati gap → Comune *copia integrale* (dual-original path)",
           "Wrong frazione treated as comune → re-resolve with Belfiore / ISTAT name",
           "Recent acts (~70-year privacy) may be closed on portal → write Comune",
           "Baptism ≠ civil birth — parish books when pre-~1866 or civil missing"},
      },
      ChecklistStep{
          3,
          "Military backdoor (male ~1850–1920, if civil miss)",
          {"Liste di Leva / Ruoli Matricolari at Archivio di Stato (province of birth)",
           "Albo d'Oro / caduti WWI — often search-UI only (no durable deep link)",
           "Use year + place from draft to re-enter Antenati registry browse"},
          "Birth year/place pinned OR ruled out",
          {"No deep link for Albo → open official search UI manually",
           "Wrong province archive → check birth province not emigration port"},
      },
      ChecklistStep{
          4,
          "Human gate",
          {"Review proposal on Approve screen",
           "Approve only if names/dates match the act (cousin name collisions are common)",
           "Optional: `mirn citizenship checklist --from-find` for filing pack",
           "FamilySearch / Ancestry tips: " + guide + "/guides/familysearch-ancestry/"},
          "truth.ged updated via mirn truth approve only",
          {"Auto-merge temptation → stop; Approve is the only truth write"},
      },
  };
}

}  // namespace mirn::extract
