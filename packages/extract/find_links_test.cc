/*
 * Tests the research-link builders end to end. A small `hint` helper turns a name, place and year
 * into a PersonHint, and `ladder_cases` lists, per hint, the exact ladder labels, road names,
 * address endings and card id that `open_urls_for_hint` and `next_action_for_hint` must give. The
 * other tests check single search builders and encoders, the host allowlist, environment settings
 * that replace site addresses or labels, the comune soft prior against a small in-memory table,
 * card texts, and the four checklist steps. Tests that change settings do so through
 * `testing::ScopedEnv`.
 */
#include "extract/find_links.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/testing/harness.h"
#include "common/text.h"
#include "extract/comune.h"
#include "extract/research_hosts.h"

namespace mirn::extract {
namespace {

// Splits the name on whitespace: the last word is the surname and the rest, joined by single
// spaces, is the given name. For example, "Nonna Lucia Marino" gives surname "Marino" and given
// "Nonna Lucia". An empty name leaves both empty, so the hint has no name parts at all.
PersonHint hint(std::string name, std::string place, std::optional<long long> year) {
  PersonHint h;
  h.name = std::move(name);
  const std::vector<std::string> words = text::split_ws(h.name);
  if (!words.empty()) {
    h.surname = words.back();
    // The `i + 1 < size` bound stops before the surname, and the `(i ? " " : "")` part puts a
    // space only between words, never before the first.
    for (std::size_t i = 0; i + 1 < words.size(); ++i) h.given += (i ? " " : "") + words[i];
  }
  h.place = std::move(place);
  h.birth_year = year;
  return h;
}

std::vector<std::string> labels_of(const std::vector<ResearchLink>& links) {
  std::vector<std::string> out;
  for (const ResearchLink& l : links) out.push_back(l.label);
  return out;
}

// One row of the ladder table. `labels` and `ladders` run in step, one entry per expected link.
struct LadderCase {
  PersonHint hint;
  std::vector<std::string> labels;
  std::vector<std::string> ladders;
  // The end of each link's address after its site base, in ladder order.
  std::vector<std::string> url_ends;
  // The id `next_action_for_hint` must pick for this hint.
  std::string card;
};

// Six hints that step across the cases. Napoli 1905 gets rungs 60 and 28 years back (~1845,
// ~1877). Bari 1870 keeps only the marriage rung 28 back (~1842). Bari 1860 gets neither and its
// card turns from italian_civil_gap to italian_civil. The place "italy" counts as no comune, so
// its registry rungs give way to US rungs. "Nonna Lucia Marino" shows the leading word dropped
// from `nome`. The empty hint falls back to the FamilySearch wiki page and a "United States" geo
// search.
std::vector<LadderCase> ladder_cases() {
  return {
      {hint("Maria Rossi", "NAPOLI", 1905),
       {"Antenati — browse Nati registers (Napoli)", "Antenati — browse Matrimoni (Napoli)",
        "Antenati — browse Morti (Napoli)", "Antenati — Nati in 1905 (often empty — many towns stop ~1865 online)",
        "Antenati — Nati ~1845 (~2 generations back — often still online)",
        "Antenati — Matrimoni ~1877 (~1 generation back — may also be empty online)", "Antenati fulltext (fallback)",
        "Antenati nominative (rapid-pass / low yield)", "FamilySearch person search", "Ancestry person search",
        "FamilySearch catalog (place)", "Cognomix surname map"},
       {"stato_civile", "stato_civile", "stato_civile", "stato_civile_year", "stato_civile_climb", "stato_civile_year",
        "stato_civile", "stato_civile_nominative", "civil_index", "civil_index", "catalog", "onomastic_prior"},
       {"/search-registry/?localita=Napoli&tipologia=Nati&lang=it",
        "/search-registry/?localita=Napoli&tipologia=Matrimoni&lang=it",
        "/search-registry/?localita=Napoli&tipologia=Morti&lang=it",
        "/search-registry/?localita=Napoli&tipologia=Nati&lang=it&anno=1905",
        "/search-registry/?localita=Napoli&tipologia=Nati&lang=it&anno=1845",
        "/search-registry/?localita=Napoli&tipologia=Matrimoni&lang=it&anno=1877",
        "/?lang=en#/search?q=Rossi%20Napoli%201905", "/search-nominative/?lang=it&cognome=Rossi&nome=Maria",
        "/search/record/results?count=20&q.surname=Rossi&q.givenName=Maria&q.birthLikePlace=Napoli&"
        "q.birthLikeDate.from=1905&q.birthLikeDate.to=1905",
        "/search/?name=Maria+Rossi&birth=_1905", "/search/catalog/results?count=20&query=%2Bplace%3ANapoli",
        "/map/italia/Rossi"},
       "italian_civil_gap"},
      {hint("Anna Bruno", "Bari", 1870),
       {"Antenati — browse Nati registers (Bari)", "Antenati — browse Matrimoni (Bari)",
        "Antenati — browse Morti (Bari)", "Antenati — Nati in 1870 (often empty — many towns stop ~1865 online)",
        "Antenati — Matrimoni ~1842 (~1 generation back — may also be empty online)", "Antenati fulltext (fallback)",
        "Antenati nominative (rapid-pass / low yield)", "FamilySearch person search", "Ancestry person search",
        "FamilySearch catalog (place)", "Cognomix surname map", "Census Reporter (US geo xref)"},
       {"stato_civile", "stato_civile", "stato_civile", "stato_civile_year", "stato_civile_year", "stato_civile",
        "stato_civile_nominative", "civil_index", "civil_index", "catalog", "onomastic_prior", "us_geo"},
       {"", "", "", "&anno=1870", "&tipologia=Matrimoni&lang=it&anno=1842", "", "", "", "", "", "",
        "/locate/?geoq=Bari%20Bruno"},
       "italian_civil_gap"},
      {hint("Anna Bruno", "Bari", 1860),
       {"Antenati — browse Nati registers (Bari)", "Antenati — browse Matrimoni (Bari)",
        "Antenati — browse Morti (Bari)", "Antenati — Nati in 1860 (often empty — many towns stop ~1865 online)",
        "Antenati fulltext (fallback)", "Antenati nominative (rapid-pass / low yield)", "FamilySearch person search",
        "Ancestry person search", "FamilySearch catalog (place)", "Cognomix surname map",
        "Census Reporter (US geo xref)"},
       {"stato_civile", "stato_civile", "stato_civile", "stato_civile_year", "stato_civile", "stato_civile_nominative",
        "civil_index", "civil_index", "catalog", "onomastic_prior", "us_geo"},
       {},
       "italian_civil"},
      {hint("Marco Rossi", "italy", std::nullopt),
       {"Antenati fulltext (no comune yet)", "Antenati nominative (rapid-pass / low yield)",
        "FamilySearch person search", "Ancestry person search", "FamilySearch catalog (place)", "Cognomix surname map",
        "stevemorse.org Ellis One-Step (gold)", "Ellis Island passenger search", "WWI draft cards (FamilySearch wiki)",
        "SSA FOIA (SS-5) — hometown reveal", "USCIS Genealogy", "IGG NYC indexes"},
       {"stato_civile", "stato_civile_nominative", "civil_index", "civil_index", "catalog", "onomastic_prior",
        "us_passenger", "us_passenger", "us_draft", "us_ss5", "us_naturalization", "us_vitals"},
       {"/?lang=en#/search?q=Rossi%20italy", "", "", "", "", "", "/ellis2/ellisgold.html", "/discover/heritagesearch/",
        "/en/wiki/United_States_World_War_I_Draft_Records", "/foia/request.html", "/records/genealogy",
        "/databases/search/"},
       "us_hometown"},
      {hint("Nonna Lucia Marino", "", std::nullopt),
       {"Antenati fulltext (no comune yet)", "Antenati nominative (rapid-pass / low yield)",
        "FamilySearch person search", "Ancestry person search", "Cognomix surname map",
        "stevemorse.org Ellis One-Step (gold)", "Ellis Island passenger search", "WWI draft cards (FamilySearch wiki)",
        "SSA FOIA (SS-5) — hometown reveal", "USCIS Genealogy", "IGG NYC indexes", "Census Reporter (US geo xref)"},
       {"stato_civile", "stato_civile_nominative", "civil_index", "civil_index", "onomastic_prior", "us_passenger",
        "us_passenger", "us_draft", "us_ss5", "us_naturalization", "us_vitals", "us_geo"},
       {"/?lang=en#/search?q=Marino", "/search-nominative/?lang=it&cognome=Marino&nome=Lucia",
        "/search/record/results?count=20&q.surname=Marino&q.givenName=Lucia", "/search/?name=Lucia+Marino", "", "", "",
        "", "", "", "", "/locate/?geoq=Marino"},
       "us_hometown"},
      {hint("", "", std::nullopt),
       {"FamilySearch person search", "stevemorse.org Ellis One-Step (gold)", "Ellis Island passenger search",
        "WWI draft cards (FamilySearch wiki)", "SSA FOIA (SS-5) — hometown reveal", "USCIS Genealogy",
        "IGG NYC indexes", "Census Reporter (US geo xref)"},
       {"civil_index", "us_passenger", "us_passenger", "us_draft", "us_ss5", "us_naturalization", "us_vitals",
        "us_geo"},
       {"/en/wiki/Italy_Online_Genealogy_Records", "", "", "", "", "", "", "/locate/?geoq=United%20States"},
       "us_hometown"},
  };
}

// Ladder-table test: labels, road names, address endings, allowlisted addresses and card id per
// case.
TEST(FindLadder, LabelsLaddersAndAddresses) {
  const std::vector<std::string>& hosts = research_https_hosts();
  for (const LadderCase& c : ladder_cases()) {
    // Labels are compared with EXPECT so a mismatch still reports the rest; the size ASSERT then
    // keeps the index loop below inside both vectors.
    const std::vector<ResearchLink> links = open_urls_for_hint(c.hint);
    EXPECT_EQ(labels_of(links), c.labels) << c.hint.name;
    ASSERT_EQ(links.size(), c.ladders.size()) << c.hint.name;
    for (std::size_t i = 0; i < links.size(); ++i) {
      EXPECT_EQ(links[i].ladder, c.ladders[i]) << links[i].label;
      // `url_ends` may be shorter than the ladder or empty, and an empty ending matches any
      // address, so "" marks a rung whose address is not checked.
      if (i < c.url_ends.size()) {
        EXPECT_TRUE(links[i].url.ends_with(c.url_ends[i])) << links[i].url;
      }
      // Every rung can be opened with the shipped list and default settings.
      EXPECT_EQ(validate_research_https_url(links[i].url, hosts), links[i].url);
    }
    EXPECT_EQ(next_action_for_hint(c.hint).id, c.card) << c.hint.name;
  }
}

// Each builder's address is checked only by its ending, so the site base can come from settings.
// The cases show that lowercase "nati" becomes "Nati", and a blank year adds no `anno`. A blank
// place, or blank name parts, fall back to the portal home. The language " IT " is trimmed to
// "it". FamilySearch with only blank inputs drops to its wiki page. Registry queries are
// form-encoded ("+", "%27") while full-text queries use "%20".
TEST(FindLinks, SearchBuildersAndPointers) {
  const struct {
    std::string url, end;
  } cases[] = {
      {antenati_registry_search("Sant'Agata di Puglia"),
       "/search-registry/?localita=Sant%27Agata+di+Puglia&tipologia=Nati&lang=it"},
      {antenati_registry_search(" Bari ", "nati", " "), "/search-registry/?localita=Bari&tipologia=Nati&lang=it"},
      {antenati_registry_search("  "), "/?lang=it"},
      {antenati_fulltext_search("Rossi Napoli"), "/?lang=en#/search?q=Rossi%20Napoli"},
      {antenati_fulltext_search(" "), "/?lang=en"},
      {antenati_nominative_search(" ", std::nullopt, " IT "), "/?lang=it"},
      {familysearch_person_search(std::nullopt, std::nullopt, std::nullopt, "1890"),
       "/search/record/results?count=20&q.birthLikeDate.from=1890&q.birthLikeDate.to=1890"},
      {familysearch_person_search(" ", std::nullopt, std::nullopt, " "), "/en/wiki/Italy_Online_Genealogy_Records"},
      {familysearch_catalog_place("Forlì"), "/search/catalog/results?count=20&query=%2Bplace%3AForl%C3%AC"},
      {ancestry_person_search(std::nullopt, std::nullopt, "1890"), "/search/?birth=_1890"},
      {ancestry_person_search(" ", "", std::nullopt), "/search/"},
      {census_reporter_table(), "/data/table/?table=B01001"},
      {census_reporter_table("B05006", "04000US36"), "/data/table/?table=B05006&geo_ids=04000US36"},
      {census_reporter_search(" Kings County "), "/locate/?geoq=Kings%20County"},
      {onestep_ed_pointer("1910", " NY "), "/census/#year=1910,state=NY"},
      {onestep_ed_pointer(std::nullopt, "NJ"), "/census/#state=NJ"},
      {onestep_ed_pointer(" ", " "), "/census/"},
      {cognomix_surname(" De Luca "), "/map/italia/De%20Luca"},
      {cognomix_surname(""), "cognomix.it/"},
  };
  // `ends_with` is used rather than equality because the host part is left to the configured base.
  for (const auto& c : cases) EXPECT_TRUE(c.url.ends_with(c.end)) << c.url << " vs " << c.end;
  // Path encoding keeps "/" and "~" and escapes the space, the apostrophe and each UTF-8 byte of
  // "é".
  EXPECT_EQ(path_encode("a b/é~'"), "a%20b/%C3%A9~%27");
  // Form encoding turns the space into "+" and escapes a literal "+" and "/". An empty value still
  // writes "k=".
  EXPECT_EQ(form_encode({{"q x", "a+b/é"}, {"k", ""}}), "q+x=a%2Bb%2F%C3%A9&k=");
}

// These fixed pages are built but their hosts are not on the default list, so validation must fail
// with the allowlist message.
TEST(FindLinks, FixedPagesOffTheListCannotBeOpened) {
  for (const std::string& url : {nati_in_trentino(), friuli_in_prin(), cisei_emigranti(), altreitalie_find_roots(),
                                 poster_cosenza(), kirchenbuecher_suedtirol()}) {
    // `failure_of` runs the lambda and yields the failure text that the prefix check reads.
    EXPECT_TRUE(testing::failure_of([&] {
                  validate_research_https_url(url);
                }).starts_with("research URL host not allowlisted: "))
        << url;
  }
}

TEST(FindLinks, SettingsReplaceSiteAddresses) {
  testing::ScopedEnv antenati("MIRN_ANTENATI_BASE", " https://archive.test/ ");
  testing::ScopedEnv author("MIRN_ONESTEP_AUTHOR", "One-Step");
  testing::ScopedEnv blank("MIRN_COGNOMIX_BASE", "  ");
  EXPECT_EQ(antenati_home(), "https://archive.test/?lang=en");
  EXPECT_EQ(cognomix_home(), "https://www.cognomix.it/");
  // For a named hint with no place, index 5 is the Ellis One-Step rung (after fulltext,
  // nominative, two person searches and Cognomix), and the author setting replaces
  // "stevemorse.org" in its label.
  EXPECT_EQ(labels_of(open_urls_for_hint(hint("A B", "", std::nullopt)))[5], "One-Step Ellis One-Step (gold)");
}

TEST(PlaceSoftPrior, ResolvedAndUnresolvedPlaces) {
  // One-row table passed directly, so the lookup does not touch loaded comune data.
  const ComuneTable table({{"C136", "TA", "CASTELLANETA", true}});
  // Only the text before the comma, "castellaneta", becomes the query; it still resolves to the
  // upper-case row, so matching ignores case.
  PersonHint h = hint("Maria Rossi", "castellaneta, Taranto", 1901);
  const auto prior = place_soft_prior(h, &table);
  ASSERT_TRUE(prior);
  EXPECT_EQ(json::line(prior->to_json()),
            R"({"query": "castellaneta", "belfiore": "C136", "prov": "TA", "active": true, )"
            R"("resolved_nome": "CASTELLANETA", "note": "Soft prior only \u2014 frazione \u2260 comune; confirm on )"
            R"(the act. Dialect aliases (e.g. B\u2194V) not auto-tried."})");
  // A comune suggestion takes over the query from the place. An unknown name still returns a
  // prior, but with all four comune values empty.
  h.comune_suggestion = "Atlantide";
  const auto unresolved = place_soft_prior(h, &table);
  ASSERT_TRUE(unresolved);
  EXPECT_EQ(unresolved->query, "Atlantide");
  EXPECT_FALSE(unresolved->belfiore || unresolved->prov || unresolved->active || unresolved->resolved_nome);
  // A blank place with no suggestion gives no prior at all.
  EXPECT_FALSE(place_soft_prior(hint("Maria Rossi", " ", 1901), &table));
}

// Birth window is the year ±2 (1905 → 1903–1907). The title uses the given name, and
// `open_link_labels` follows ladder order, so index 4 is the ~1845 climb rung.
TEST(NextAction, CardTexts) {
  const NextActionCard gap = next_action_for_hint(hint("Maria Rossi", "NAPOLI", 1905));
  EXPECT_EQ(gap.years_window,
            "This week: family names + FamilySearch/Ancestry · Maria: 1903–1907 (Comune when ready) · ~1 gen back "
            "~1870–1885 · ~2 gen back ~1835–1855 (often Antenati)");
  EXPECT_EQ(gap.title, "Maria's 1905 birth is often offline — start with family & other sites");
  EXPECT_EQ(gap.open_link_labels.at(4), "Antenati — Nati ~1845 (~2 generations back — often still online)");
  EXPECT_TRUE(gap.remote_analogy.starts_with("If Napoli stays a brick wall:"));

  // Same ±2 rule: 1860 → 1858–1862, quoted in both `years_window` and the birth-act action.
  const NextActionCard civil = next_action_for_hint(hint("Anna Bruno", "Bari", 1860));
  EXPECT_EQ(civil.years_window, "1858–1862");
  EXPECT_EQ(civil.why,
            "You have a town (Bari) and birth year (1860). Next is the birth act, then marriage one "
            "generation back if needed.");
  EXPECT_EQ(civil.actions.at(1), "Look for a birth act (Nati) in Bari for 1858–1862 (birth year 1860 ±2).");

  // With no name, place or year the card falls back to the town-finding text. An absent
  // `antenati_note` serializes as JSON null rather than being omitted.
  const NextActionCard nobody = next_action_for_hint(hint("", "", std::nullopt));
  EXPECT_EQ(nobody.title, "Find this person's Italian town first (fast paths)");
  EXPECT_EQ(nobody.years_window, "unknown — narrow after you find a passenger list");
  EXPECT_EQ(nobody.actions.at(3), "Search Ellis Island / stevemorse.org for the surname (any year — narrow later).");
  EXPECT_EQ(nobody.actions.at(7),
            "Still brick-walled: check Cognomix / other ports for this surname clusters — remote analogy, not nearest "
            "town.");
  EXPECT_TRUE(nobody.to_json().at("antenati_note").is_null());
}

TEST(FindChecklist, StepsWithPriorAndGuides) {
  testing::TempDir dir;
  testing::ScopedEnv cache(std::string(ENV_COMUNI_CACHE), dir.path().string());
  testing::ScopedEnv guide("MIRN_GUIDE_SITE", "https://guides.test/");
  PersonHint h = hint("Maria Rossi", "Napoli", 1905);
  h.comune_suggestion = "NAPOLI";
  const std::vector<ChecklistStep> steps = find_checklist_steps(h);
  ASSERT_EQ(steps.size(), 4u);
  // Step 2's title embeds the suggested comune as typed, "NAPOLI", and the birth year.
  EXPECT_EQ(steps[1].title, "Italian civil — Antenati NAPOLI around 1905");
  EXPECT_EQ(steps[1].actions.back(), "Belfiore soft prior: F839 (NAPOLI, NA)");
  EXPECT_EQ(steps[0].actions.back(), "Guide: https://guides.test/guides/us-records/");
  EXPECT_EQ(steps[3].actions.back(), "FamilySearch / Ancestry tips: https://guides.test/guides/familysearch-ancestry/");

  // Without a place or year, step 2's title uses the two fallback phrases. Its last action is then
  // the words guide, since there is no Belfiore line to append.
  const std::vector<ChecklistStep> unknown = find_checklist_steps(hint("", "", std::nullopt));
  EXPECT_EQ(unknown[1].title,
            "Italian civil — Antenati (comune unknown — resolve via US records first) around (year "
            "unknown)");
  EXPECT_EQ(unknown[1].actions.back(), "Words: https://guides.test/guides/italian-words/");
  // Step 4 is fixed apart from the guide link, so its full JSON is pinned, including escaped
  // arrows and the `step` number 4.
  EXPECT_EQ(json::line(unknown[3].to_json()),
            R"j({"step": 4, "title": "Human gate", "actions": ["Review proposal on Approve screen", "Approve only if )j"
            R"j(names/dates match the act (cousin name collisions are common)", "Optional: `mirn citizenship )j"
            R"j(checklist --from-find` for filing pack", "FamilySearch / Ancestry tips: )j"
            R"j(https://guides.test/guides/familysearch-ancestry/"], "done_when": "truth.ged updated via mirn truth )j"
            R"j(approve only", "failure_modes": ["Auto-merge temptation \u2192 stop; Approve is the only truth )j"
            R"j(write"]})j");
}

}  // namespace
}  // namespace mirn::extract
