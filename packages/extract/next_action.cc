// The plain-language "do this next" card of one tentative person.
#include <algorithm>

#include "common/text.h"
#include "extract/find_links.h"
#include "extract/find_terms.h"
#include "extract/research_sites.h"

namespace mirn::extract {
namespace {

// Joins two years with an en dash; range(1885, 1895) gives "1885–1895".
std::string range(long long from, long long to) { return std::to_string(from) + "–" + std::to_string(to); }

// Returns the first whitespace-separated word, or an empty string when there is none.
std::string first_word(std::string_view s) {
  const std::vector<std::string> words = text::split_ws(s);
  return words.empty() ? "" : words.front();
}

// Card for a person whose Italian town is not known: it sends the reader to family and US records
// that can name the comune before any request to Italy. The year text t.year and the number
// t.birth_year are read separately, so either may be missing.
NextActionCard us_hometown(const FindTerms& t, const std::string& name, const std::string& surname) {
  const std::string author = onestep_author();
  // around is empty without a year, so each sentence that appends it reads the same with or
  // without one.
  const std::string around = t.year ? " around " + *t.year : "";
  NextActionCard card;
  card.id = "us_hometown";
  card.title = "Find " + name + "'s Italian town first (fast paths)";
  card.why =
      "Italian birth searches need a comune (town) name — 'Italy' alone is not enough. Ask family and check US "
      "papers before waiting on slow mail.";
  // A ten-year window centred on the birth year; 1890 gives "1885–1895".
  card.years_window =
      t.birth_year ? range(*t.birth_year - 5, *t.birth_year + 5) : "unknown — narrow after you find a passenger list";
  card.certificate_types = {"family oral history (parents / aunts / uncles)",
                            "US state birth/marriage certificate (if you already have one)",
                            "passenger list (Ellis / " + author + ")",
                            "naturalization (Declaration of Intention)",
                            "draft card (WWI/WWII)",
                            "SS-5 (Social Security application)"};
  // Actions run from quickest, asking family, to slowest, an SS-5 request, then fall back to
  // surname clusters; an empty surname reads as "this surname".
  card.actions = {
      "Today: call or text family — parents, aunts/uncles, older cousins. Ask for the Italian town, parents' names, "
      "and any maiden names. Write answers in Documents → What does this say?",
      "If you already have a US birth/marriage certificate (state vital), open it in Documents and type every place "
      "and parent name you see — that often reveals the town without Italy mail.",
      "Same day online: log in to FamilySearch in your browser (free) — and Ancestry if you use it (or a free "
      "library) — then Open the person-search links for the surname" +
          around + " — signed-in trees and indexes often name the comune.",
      "Search Ellis Island / " + author + " for the surname" + (t.year ? around : " (any year — narrow later)") + ".",
      "Check naturalization papers — the Declaration often names the town.",
      "Look at draft cards; they frequently list birth town.",
      "If still stuck, request an SS-5 (SSA FOIA) — strongest hometown reveal.",
      "Still brick-walled: check Cognomix / other ports for " + (surname.empty() ? "this surname" : surname) +
          " clusters — remote analogy, not nearest town.",
  };
  card.open_link_labels = {"FamilySearch person search", author + " Ellis One-Step (gold)",
                           "Ellis Island passenger search", "WWI draft cards (FamilySearch wiki)",
                           "SSA FOIA (SS-5) — hometown reveal"};
  card.done_when = "You know the exact comune (not just 'Italy').";
  return card;
}

// Card for a known town and a birth after 1865, the year this card's text gives as Antenati's
// usual online cutoff. It dereferences both t.birth_year and t.year, so both must be set. It
// steers toward family, indexes and registers two generations earlier, with any Comune request
// running in parallel.
NextActionCard italian_civil_gap(const FindTerms& t, const std::string& name, const std::string& surname) {
  const long long y = *t.birth_year;
  const std::string& year = *t.year;
  const std::string& place = t.place;
  // Generation offsets from the birth year: for 1900, two generations back is "1830–1850" and one
  // generation back is "1865–1880".
  const std::string lo2_hi2 = range(y - 70, y - 50);
  const std::string lo1_hi1 = range(y - 35, y - 20);
  const std::string the_surname = surname.empty() ? "the surname" : surname;
  NextActionCard card;
  card.id = "italian_civil_gap";
  card.title = name + "'s " + year + " birth is often offline — start with family & other sites";
  card.why = "You have a town (" + place + ") and birth year (" + year +
             "). Antenati usually does not have that year online (cutoff ~1865), and a Comune letter can take weeks "
             "or months — so do not treat empty year pages or mail as your only next step. First: ask family for "
             "names one generation back, search FamilySearch and Ancestry, and browse Antenati about two "
             "generations back (~" +
             lo2_hi2 +
             ") where registers often still exist. Order the Comune *copia* when you want the official act — in "
             "parallel, not as a pause.";
  // For 1900 the person's own window is "1898–1902".
  card.years_window = "This week: family names + FamilySearch/Ancestry · " + name + ": " + range(y - 2, y + 2) +
                      " (Comune when ready) · ~1 gen back ~" + lo1_hi1 + " · ~2 gen back ~" + lo2_hi2 +
                      " (often Antenati)";
  card.certificate_types = {"family oral history (parents / aunts / uncles — today)",
                            "US state vital you already hold (NJ/NY/etc. birth or marriage)",
                            "FamilySearch / Ancestry indexes & trees (same week)",
                            "births ~two generations back on Antenati (Nati — often still online)",
                            "copia integrale from the Comune (official — parallel, not a blocker)",
                            "marriage one generation back (Matrimoni — Comune / parish / online)",
                            "parish books (battesimi / matrimoni) when civil gaps"};
  card.actions = {
      "Today (fastest): ask living family — your parents, and their siblings (aunts/uncles) — for names one "
      "generation before " +
          name +
          ": parents' full names, maiden names, siblings, and any town nicknames. Type those into Documents → What "
          "does this say? (One generation back). Do not wait for Italy mail to start this.",
      "If you already have a clear US certificate (e.g. NJ birth or marriage), open it in Documents now and type "
      "every parent / place line — that is often enough to Find the next person this week.",
      "Same day online (not only Antenati): in your browser, log in to FamilySearch (free) — and Ancestry if you use "
      "it — then come back and click Open on FamilySearch / Ancestry for " +
          name + " / " + the_surname + " + " + place + " + " + year +
          ". Signed-in search is faster and shows trees/indexes that often list parents before any Comune reply.",
      "Antenati that still works: births ~two generations back (~" + lo2_hi2 + ") — open the Nati browse link for " +
          place + ", try those years, then work forward a generation at a time.",
      "Optional parallel (slow): write " + place + " for a *copia integrale* of " + name + "'s " + year +
          " birth — useful for citizenship / proof, but keep researching while you wait (often weeks–months).",
      "Marriage one generation back (~" + lo1_hi1 +
          ") may also be offline — try FamilySearch/Ancestry and Matrimoni browse; ask family for the couple's "
          "names before paying for a blind request.",
      "As soon as you have a parent/spouse name: Documents → Search one generation back (or Find again) for that "
      "person — one at a time.",
      "Save each act → type who is on it → Send to Approve (human confirm).",
      "If " + place + " stays empty: try Cognomix / neighboring provinces for " + the_surname +
          " — same naming or migration pattern elsewhere, ranked by principle-fit (not embedding nearby).",
  };
  // The Nati label year is sixty years before the birth, capped at 1865: 1900 gives 1840, and 1940
  // gives 1865.
  card.open_link_labels = {
      "FamilySearch person search",
      "Ancestry person search",
      "FamilySearch catalog (place)",
      "Antenati — browse Nati registers (" + place + ")",
      "Antenati — Nati ~" + std::to_string(std::min(y - 60, 1865LL)) + " (~2 generations back — often still online)",
      "Antenati — browse Matrimoni (" + place + ")"};
  card.done_when =
      "At least one parent/spouse name from family or an online index is saved in Documents and queued for Find — "
      "not “waiting on Comune only.”";
  // Only this card and italian_civil set antenati_note; us_hometown leaves it empty.
  card.antenati_note = "Antenati for many towns stops online around 1865 — empty pages for " + year +
                       " are an archive gap, not a broken link. You do not have to wait on that: family names + "
                       "FamilySearch/Ancestry today; Antenati ~two generations back (~" +
                       lo2_hi2 +
                       ") while any Comune mail is in flight. Comune *copia* confirms; it is not the only path.";
  return card;
}

// Card for a known town when the birth year is missing or at most 1865: the birth act itself is
// the next step, with Matrimoni and Morti as fallbacks.
NextActionCard italian_civil(const FindTerms& t, const std::string& name) {
  const std::string& place = t.place;
  // Two years either side of the birth year, so 1850 gives "1848–1852"; empty when there is no
  // birth year.
  const std::string window = t.birth_year ? range(*t.birth_year - 2, *t.birth_year + 2) : "";
  NextActionCard card;
  card.id = "italian_civil";
  card.title = "Search Italian civil records for " + name + " in " + place;
  card.why = "You have a town (" + place + ")" + (t.year ? " and birth year (" + *t.year + ")" : "") +
             ". Next is the birth act, then marriage one generation back if needed.";
  card.years_window = t.year ? window : "unknown — try marriage/death years or ~1 generation back";
  card.certificate_types = {"birth act (Nati / atto di nascita)", "marriage act (Matrimoni)", "death act (Morti)",
                            "copia integrale from the Comune (when online gap)"};
  // The second action depends on whether a year is known: a windowed Nati search, or browsing by
  // likely decades.
  card.actions = {
      "Before deep browsing: ask family for parents' names and any other spellings — then search FamilySearch (and "
      "Ancestry if you have access).",
      t.year ? "Look for a birth act (Nati) in " + place + " for " + window + " (birth year " + *t.year + " ±2)."
             : "Browse Nati registers for " + place + " (no year yet — pick likely decades).",
      "Open the first “browse Nati” link (no year) — confirm registers exist.",
      "If the year filter is empty, try ±1–2 years, then Matrimoni / Morti.",
      "Still missing online → write the Comune for a copia integrale (parallel; keep searching).",
      "Save the act image in Documents and type the names you see.",
  };
  card.open_link_labels = {"FamilySearch person search", "Antenati — browse Nati registers (" + place + ")",
                           "Antenati — browse Matrimoni (" + place + ")", "Antenati — browse Morti (" + place + ")"};
  card.done_when = "Birth act saved in Documents and names typed for Find / Approve.";
  card.antenati_note =
      "Start with Antenati browse (no year filter), then narrow by year. If the volume is missing, request a *copia "
      "integrale* from the Comune.";
  return card;
}

}  // namespace

// An absent antenati_note is written as a default Json value rather than a string; every other
// field is always written.
Json NextActionCard::to_json() const {
  return Json{{"id", id},
              {"title", title},
              {"why", why},
              {"years_window", years_window},
              {"certificate_types", certificate_types},
              {"actions", actions},
              {"open_link_labels", open_link_labels},
              {"done_when", done_when},
              {"antenati_note", antenati_note ? Json(*antenati_note) : Json()},
              {"tree_tip", tree_tip},
              {"remote_analogy", remote_analogy}};
}

// Text fields missing from the input become empty strings, while antenati_note stays optional so
// an absent note reads back as absent; the list fields come from json::get_texts.
NextActionCard NextActionCard::from_json(const Json& value) {
  NextActionCard card;
  card.id = json::get_text(value, "id").value_or("");
  card.title = json::get_text(value, "title").value_or("");
  card.why = json::get_text(value, "why").value_or("");
  card.years_window = json::get_text(value, "years_window").value_or("");
  card.certificate_types = json::get_texts(value, "certificate_types");
  card.actions = json::get_texts(value, "actions");
  card.open_link_labels = json::get_texts(value, "open_link_labels");
  card.done_when = json::get_text(value, "done_when").value_or("");
  card.antenati_note = json::get_text(value, "antenati_note");
  card.tree_tip = json::get_text(value, "tree_tip").value_or("");
  card.remote_analogy = json::get_text(value, "remote_analogy").value_or("");
  return card;
}

// Picks one of three cards for the hint, then sets tree_tip and remote_analogy on it.
NextActionCard next_action_for_hint(const PersonHint& hint) {
  const FindTerms t = find_terms(hint);
  // The name on the card falls back from the first given name to the first word of the full name,
  // then to "this person".
  std::string name = first_word(hint.given);
  if (name.empty()) name = first_word(hint.name);
  if (name.empty()) name = "this person";
  const std::string surname = text::strip(hint.surname);

  NextActionCard card;
  // Without a comune the birth year is never consulted. With one, a birth in 1870 takes the gap
  // card, and 1865 or no year takes italian_civil.
  if (!t.has_comune) {
    card = us_hometown(t, name, surname);
  } else if (t.birth_year && *t.birth_year > 1865) {
    card = italian_civil_gap(t, name, surname);
  } else {
    card = italian_civil(t, name);
  }
  // These two fields are assigned after the card is built, so they replace whatever the builders
  // left in them.
  card.tree_tip =
      "After you find an act: save the image in Documents → type who is on it → tap Send to Approve (creates a "
      "suggestion) → Approve only when you are sure. Browser Open alone does not add anyone to your tree.";
  const std::string cognome = surname.empty() ? "the surname" : surname;
  // The analogy text depends only on whether a comune is known; an empty surname reads as "the
  // surname".
  card.remote_analogy =
      t.has_comune ? "If " + t.place +
                         " stays a brick wall: look for the same naming or migration pattern elsewhere — Cognomix / "
                         "neighboring provinces / same-era embarkation corridors for " +
                         cognome +
                         " — rank by principle-fit (how families moved and named children), not by "
                         "embedding “nearby town”."
                   : "If US records stay stuck on “Italy”: try remote analogies — same surname clusters (" + cognome +
                         ") in other embarkation ports or provinces known for that naming pattern, ranked by "
                         "migration principle-fit, not topical search.";
  return card;
}

}  // namespace mirn::extract
