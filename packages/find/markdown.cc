// FIND.md: the find plan as a page for people.
#include <string>
#include <vector>

#include "common/text.h"
#include "find/plan.h"

namespace mirn::find {
namespace {

// Marks a blank field with ? so every bullet shows a visible value.
std::string or_unknown(const std::string& value) { return value.empty() ? "?" : value; }

// Appends one numbered subject section: the heading and facts, an optional place-prior bullet, an
// optional next-action card, then the browser links and the checklist, which are written even when
// they are empty. Each block ends with a blank line.
void add_subject(std::vector<std::string>& lines, std::size_t n, const FindSubject& subject) {
  const extract::PersonHint& p = subject.person;
  lines.push_back("## " + std::to_string(n) + ". " + (p.name.empty() ? "Unknown" : p.name));
  lines.push_back("");
  // An empty comune suggestion falls back to the note's place, so FORLI' is shown instead of Forlì
  // when both exist.
  const std::string place = p.comune_suggestion && !p.comune_suggestion->empty() ? *p.comune_suggestion : p.place;
  // A birth date that is present wins over the year even when it is empty, and then the bullet
  // shows ?.
  const std::string birth = p.birth_date ? *p.birth_date : p.birth_year ? std::to_string(*p.birth_year) : "";
  lines.push_back("- Surname: `" + or_unknown(p.surname) + "`");
  lines.push_back("- Place / comune: `" + or_unknown(place) + "`");
  lines.push_back("- Birth year/date: `" + or_unknown(birth) + "`");
  lines.push_back("- Source: " + p.source_note);
  // A prior with a code gives the resolved line and its note; a prior without a code but with a
  // query gives the unresolved hint; otherwise no place bullet is written. A missing active flag
  // reads as possibly historical.
  if (const auto& prior = subject.place_soft_prior; prior && prior->belfiore) {
    lines.push_back("- Belfiore soft prior: `" + *prior->belfiore + "` · `" + prior->resolved_nome.value_or("") +
                    "` (" + prior->prov.value_or("") + ") · " +
                    (prior->active.value_or(false) ? "active" : "soppresso/historical?"));
    lines.push_back("- Place note: " + prior->note);
  } else if (prior && !prior->query.empty()) {
    lines.push_back("- Belfiore: unresolved for `" + prior->query +
                    "` (fetch comuni cache or confirm spelling; frazione ≠ comune)");
  }
  lines.push_back("");

  // A card with an empty id is skipped whole; each optional field adds a bullet only when it is
  // set.
  if (const extract::NextActionCard& card = subject.next_action; !card.id.empty()) {
    lines.insert(lines.end(), {"### Do this next", "", "**" + card.title + "**"});
    if (!card.why.empty()) lines.push_back("- Why: " + card.why);
    if (!card.years_window.empty()) lines.push_back("- Years to search: `" + card.years_window + "`");
    for (const std::string& type : card.certificate_types) lines.push_back("- Certificate: " + type);
    for (const std::string& action : card.actions) lines.push_back("- " + action);
    if (card.antenati_note && !card.antenati_note->empty()) lines.push_back("- Note: " + *card.antenati_note);
    if (!card.done_when.empty()) lines.push_back("- Done when: " + card.done_when);
    if (!card.tree_tip.empty()) lines.push_back("- Tree: " + card.tree_tip);
    if (!card.remote_analogy.empty()) lines.push_back("- When stuck (remote analogy): " + card.remote_analogy);
    lines.push_back("");
  }

  lines.insert(lines.end(), {"### Open these (browser)", ""});
  for (const extract::ResearchLink& link : subject.open_urls) lines.push_back("- **" + link.label + "** — " + link.url);
  lines.push_back("");

  lines.insert(lines.end(), {"### Checklist", ""});
  for (const extract::ChecklistStep& step : subject.checklist) {
    lines.push_back(std::to_string(step.step) + ". **" + step.title + "**");
    for (const std::string& action : step.actions) lines.push_back("   - " + action);
    lines.push_back("   - Done when: " + step.done_when);
    for (const std::string& mode : step.failure_modes) lines.push_back("   - Failure mode: " + mode);
  }
  lines.push_back("");
}

}  // namespace

// The header and the note are always written; the clarify block only when fan-out is off; then
// either the no-subjects guidance or the subject sections followed by the Do not automate and
// lineage blocks.
std::string render_find_markdown(const FindPlan& plan) {
  std::vector<std::string> lines = {
      "# Find plan — `" + plan.project_id + "`",
      "",
      "Planned: " + plan.planned + " · confidence: **TENTATIVE** · auto_merge: false",
      "",
      FIND_PLAN_NOTE,
      "",
  };
  // clarify_needed lists what is still missing, for example person, place and date give 'Needed:
  // person, place, date.'; an empty list falls back to a generic request.
  if (!plan.fan_out) {
    lines.insert(lines.end(),
                 {"## Clarify before search (K249)", "",
                  "Need people / place / date before multi-system fan-out. " +
                      (plan.clarify_needed.empty() ? std::string("Add a name, comune, and year.")
                                                   : "Needed: " + text::join(plan.clarify_needed, ", ") + "."),
                  ""});
  }
  if (plan.subjects.empty()) {
    lines.insert(lines.end(), {"## No subjects parsed", "",
                               "Add a text/oral intake note with **name**, **birth date/year**, and **comune**, then "
                               "re-run `mirn find plan`.",
                               ""});
  } else {
    // Subjects are numbered from 1 in plan order.
    for (std::size_t i = 0; i < plan.subjects.size(); ++i) add_subject(lines, i + 1, plan.subjects[i]);
    lines.insert(lines.end(), {
                                  "---",
                                  "## Do not automate",
                                  "",
                                  "- Antenati CDN / IIIF bulk scrape",
                                  "- Auto-merge into `truth.ged` (Approve only)",
                                  "- Server-side HTR on scraped images / LLM-NAS",
                                  "- Bypass Comune / Archivio paywalls or blind POST into portal forms",
                                  "",
                                  "## Lineage sketch (K267)",
                                  "",
                                  "Deterministic SVG: `playbook/lineage.svg` — a sketch of the find subjects, not "
                                  "`truth.ged`; the share build may copy it into `tree/lineage.svg` (K269).",
                                  "",
                                  "Next: browse Open links → save acts → Approve gate only. Filing pack: `mirn "
                                  "citizenship checklist --project … --from-find`.",
                                  "",
                              });
  }
  // Because every branch ends the list on an empty line, the joined text already ends with a
  // single newline.
  std::string page = text::join(lines, "\n");
  // Makes sure the page ends in a newline whatever the last line is.
  if (!page.ends_with('\n')) page += '\n';
  return page;
}

}  // namespace mirn::find
