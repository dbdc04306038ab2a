/*
 * Tests for the pasted-result parser. A table of fixed pastes checks every field and the exact,
 * ordered confidence notes. Smaller tests cover context notes, source hints and the human-verify
 * gate. A seeded generator builds thousands of varied pastes and compares each parsed dict with a
 * Python reference script that states the same rules as plain regexes; a test over Italy's ISO
 * subdivision names uses the same reference and pins a few worked places. The reference takes a
 * JSON array of pastes on stdin and returns one result dict per paste, in the same order.
 */
#include "extract/website_paste.h"

#include <random>

#include <gtest/gtest.h>

#include "common/fs.h"
#include "common/paths.h"
#include "common/process.h"
#include "common/testing/harness.h"
#include "common/text.h"

namespace mirn::extract {
namespace {

using ::mirn::testing::RunResult;

// Each row pins the whole outcome of one rule path. A paste that fills at least one field ends
// with a "missing: … — fill by hand" note, when fields are missing, and then the TENTATIVE note. A
// paste that fills nothing gets only "no fields found", and a whitespace-only paste gets only
// "empty paste". Notes follow the order the rules ran, not the field order: in the first row the
// year note comes before the name note.
TEST(WebsitePaste, ResultBlocksLabelsAndFallbacks) {
  // Rows leave out notes and source_hint, so the loop below never checks those two fields;
  // ContextBitsAndSourceHints covers them.
  const struct {
    std::string paste;
    std::optional<std::string> name, place;
    std::optional<long long> year;
    std::optional<std::string> date, parents;
    std::vector<std::string> notes;
  } cases[] = {
      {"Marco Rossi\nBirth\n1890\nCastellaneta, Taranto, Italy\nDeath\n1950",
       "Marco Rossi",
       "Castellaneta",
       1890,
       "about 1890",
       std::nullopt,
       {"birth year from FS result Birth stack (about YEAR)", "place from FS result Birth stack",
        "name from first capitalized multi-word line", "TENTATIVE — check every field before Save & open Find"}},
      {"Marco Rossi\r\nBirth\r\n\r\nabout 1890\r\nItaly",
       "Marco Rossi",
       "Italy",
       1890,
       "about 1890",
       std::nullopt,
       {"birth year from FS result Birth stack (about YEAR)",
        "place from FS result Birth stack (country only — refine to comune when known)",
        "name from first capitalized multi-word line", "TENTATIVE — check every field before Save & open Find"}},
      {"Name: Marco Rossi\nBirth: 12 May 1890 • Castellaneta, Taranto, Italy",
       "Marco Rossi",
       "Castellaneta",
       1890,
       "12 May 1890",
       std::nullopt,
       {"name from labeled Name field", "birth year from labeled Birth field", "place from Italy/region place pattern",
        "TENTATIVE — check every field before Save & open Find"}},
      {"Name: Marco Rossi\nBirth: 12 May 1890 in Castellaneta, Italy",
       "Marco Rossi",
       "Castellaneta",
       1890,
       "12 May 1890",
       std::nullopt,
       {"name from labeled Name field", "birth year from labeled Birth field", "place from Birth line 'in/at'",
        "TENTATIVE — check every field before Save & open Find"}},
      // A part that holds a date is never the place.
      {"Name: Marco Rossi\nBirth • May 12, 1890 • Bari",
       "Marco Rossi",
       std::nullopt,
       1890,
       "May 12, 1890",
       std::nullopt,
       {"name from labeled Name field", "birth year from Birth • … line", "missing: place — fill by hand",
        "TENTATIVE — check every field before Save & open Find"}},
      {"Birth: Bari, Italy • May 12, 1890",
       std::nullopt,
       "Bari",
       1890,
       "May 12, 1890",
       std::nullopt,
       {"birth year from labeled Birth field", "place from Italy/region place pattern", "missing: name — fill by hand",
        "TENTATIVE — check every field before Save & open Find"}},
      // "and" alone is never a word of a parent's name.
      {"Marco Rossi, son of Carlo Rossi and Maria Bianchi, born 1890 in Bari, Italy",
       std::nullopt,
       "Bari",
       1890,
       std::nullopt,
       "Carlo Rossi & Maria Bianchi",
       {"place from Italy/region place pattern", "birth year near born/birth keyword", "parents extracted (verify)",
        "missing: name — fill by hand", "TENTATIVE — check every field before Save & open Find"}},
      {"Name: Marco Rossi\nParents: Carlo and Maria Rossi;",
       "Marco Rossi",
       std::nullopt,
       std::nullopt,
       std::nullopt,
       "Carlo & Maria Rossi",
       {"name from labeled Name field", "parents extracted (verify)", "missing: place, birth_year — fill by hand",
        "TENTATIVE — check every field before Save & open Find"}},
      {"Name: Marco Rossi\nPlace: Calabria",
       "Marco Rossi",
       "Calabria",
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {"name from labeled Name field", "place from labeled Place field",
        "place looks region-only (Calabria) — refine to comune", "missing: birth_year — fill by hand",
        "TENTATIVE — check every field before Save & open Find"}},
      {"Marco Rossi\nCalabria, Italy\nBari, Italy",
       "Marco Rossi",
       "Bari",
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {"name from first capitalized multi-word line",
        "skipped region-as-town from Italy/region place pattern (Calabria) — refine to comune",
        "place from Italy/region place pattern", "missing: birth_year — fill by hand",
        "TENTATIVE — check every field before Save & open Find"}},
      {"Name: Sexton Rossi",
       std::nullopt,
       std::nullopt,
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {"no fields found — paste labeled result text (Name / Birth / Place)"}},
      {"Name: Marco Rossi\nFather: Carlo Rossi (1860–1930)",
       "Marco Rossi",
       std::nullopt,
       1860,
       std::nullopt,
       "Carlo Rossi",
       {"name from labeled Name field", "birth year from first date in paste", "parents extracted (verify)",
        "missing: place — fill by hand", "TENTATIVE — check every field before Save & open Find"}},
      {"Looking for giovanni de luca-",
       "giovanni de luca",
       std::nullopt,
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {"name after looking-for cue", "missing: place, birth_year — fill by hand",
        "TENTATIVE — check every field before Save & open Find"}},
      {"NOTE: Giuseppe Antonio Verdi was born 12 Oct. 1813 near Busseto",
       "Giuseppe Antonio Verdi",
       std::nullopt,
       1813,
       "12 Oct. 1813",
       std::nullopt,
       {"name before born/birth keyword", "birth year near born/birth keyword", "missing: place — fill by hand",
        "TENTATIVE — check every field before Save & open Find"}},
      {"  \t\r\n", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {"empty paste"}},
  };
  // SCOPED_TRACE prints the failing paste next to each mismatch, because all the rows share one
  // loop body.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paste);
    const WebsitePasteResult r = parse_website_paste(c.paste);
    EXPECT_EQ(r.name, c.name);
    EXPECT_EQ(r.place, c.place);
    EXPECT_EQ(r.birth_year, c.year);
    EXPECT_EQ(r.birth_date, c.date);
    EXPECT_EQ(r.parents, c.parents);
    // The notes are compared as one ordered vector, so rewording, reordering or adding any note
    // fails every affected row. Worked case: the Father line's "(1860–1930)" fills birth_year 1860
    // through the first-date rule, which is one of the greedy markers.
    EXPECT_EQ(r.confidence_notes, c.notes);
  }
}

// Context bits land in notes, not in the named fields. The obituary date still fills birth_year
// and birth_date, and its joined note takes only the town part of "Newark, New Jersey".
TEST(WebsitePaste, ContextBitsAndSourceHints) {
  const WebsitePasteResult obituary = parse_website_paste("Obituary\n\nMarch 3, 1950\nNewark, New Jersey");
  EXPECT_EQ(obituary.birth_year, 1950);
  EXPECT_EQ(obituary.birth_date, "March 3, 1950");
  EXPECT_EQ(obituary.notes, "Obituary March 3, 1950 · Newark");
  const WebsitePasteResult family =
      parse_website_paste("Name: Ada Bruno\nChildren\n\nLuca, Sara\nSiblings:\tPia\nObituary");
  // Separate bits are joined with "; ", and a Siblings label, whether followed by a tab or a
  // colon, is written as "Sibling(s)".
  EXPECT_EQ(family.notes, "Obituary; Children: Luca, Sara; Sibling(s): Pia");
  EXPECT_EQ(family.source_hint, "unknown");

  // The hint cases show the matching rules. A bare line with the principal label counts, but a
  // plural or an indented one does not. A doubled space between the two words of a brand does not
  // match. A trailing ® still matches, while the same letters running into a longer word do not.
  // Case is ignored. One obituary-bank name also maps to the first hint.
  const struct {
    std::string text;
    std::string hint;
  } hints[] = {
      {"Principal\nMarco Rossi", "familysearch"},
      {"Principals\nx", "unknown"},
      {"  Principal", "unknown"},
      {"via Family  Search", "unknown"},
      {"GenealogyBank obits", "familysearch"},
      {"found on Ancestry®", "ancestry"},
      {"ancestrydna kit", "unknown"},
      {"FAMILYSEARCH.org", "familysearch"},
  };
  for (const auto& h : hints) EXPECT_EQ(detect_source_hint(h.text), h.hint) << h.text;
}

// The first paste fills its name by guessing from the first capitalized line, so it carries a
// greedy marker; the labelled paste carries none.
TEST(WebsitePaste, GreedyNotesAskForExplicitConfirmation) {
  const WebsitePasteResult guessed = parse_website_paste("Marco Rossi\nBirth\n1890\nCastellaneta, Taranto, Italy");
  EXPECT_TRUE(needs_human_verify(guessed.confidence_notes));
  const WebsitePasteResult labelled = parse_website_paste("Name: Marco Rossi\nPlace: Calabria");
  EXPECT_FALSE(needs_human_verify(labelled.confidence_notes));  // "region-only" is no marker
  // Passing weak_ocr as true forces a confirmation even when no note carries a marker.
  EXPECT_TRUE(needs_human_verify(labelled.confidence_notes, true));
  // An empty note list with weak_ocr false never asks for confirmation.
  EXPECT_FALSE(needs_human_verify({}));
  // An all-caps copy of a marker still matches, because the comparison is case-folded.
  const std::vector<std::string> shouted = {"BIRTH YEAR FROM FIRST DATE IN PASTE"};
  EXPECT_TRUE(needs_human_verify(shouted));
}

// Lines that site pastes are made of, with the shapes that stress each rule.
class PasteGenerator {
 public:
  // std::mt19937 gives the same sequence for the same seed on every platform, so a failing paste
  // can be rebuilt from the seed alone.
  explicit PasteGenerator(unsigned seed) : rng_(seed) {}

  // pick(7) yields 0–6, so each paste has 1 to 7 lines. The separators mix LF (three of nine
  // choices), CRLF, a lone CR, a blank line, a space, an indent and U+2028, so that every
  // line-splitting rule sees each kind of break.
  std::string paste() {
    std::string out;
    const std::size_t lines = 1 + pick(7);
    for (std::size_t i = 0; i < lines; ++i) {
      if (i > 0) out += one_of({"\n", "\n", "\n", "\r\n", "\n\n", "\r", " ", "\n  ", "\u2028"});
      out += line();
    }
    return out;
  }

 private:
  // The result is in 0..n-1; n must be nonzero.
  std::size_t pick(std::size_t n) { return rng_() % n; }
  // Repeating an option in the list raises its weight, as the repeated "\n" does above.
  std::string one_of(std::initializer_list<const char*> options) { return *(options.begin() + pick(options.size())); }

  // The list mixes lowercase, all-caps, apostrophe, hyphen and non-ASCII forms. It also holds the
  // joiner word "and"/"AND" and words that begin with label words such as Sex and Child, to test
  // keyword and label boundaries.
  std::string given() {
    return one_of({"Marco", "Maria", "Giuseppe", "Niccolò", "ÉLISE", "D'Angelo", "anna", "Anderson", "AND", "and",
                   "Sexton", "Childers", "Male", "X", "Jo-Ann", "Ü×ber"});
  }
  // The list holds a two-word surname, a lowercase one, a trailing hyphen and a bare particle,
  // which test where a name run ends.
  std::string surname() { return one_of({"Rossi", "Bianchi", "De Luca", "Verdi", "rossi", "O'Neil", "Rossi-", "Di"}); }
  std::string name() {
    std::string n = given() + " " + surname();
    if (pick(3) == 0) n += " " + surname();
    return n;
  }
  // The years include values at both far ends, a five-digit run and a year written partly in
  // non-ASCII digits, to test the year pattern's edges.
  std::string year() { return one_of({"1890", "1901", "1860", "2029", "1599", "2030", "18901", "18٩٠"}); }
  std::string date() {
    // Cases 4 and 5 both fall to the default, so a bare year comes out 2 times in 6.
    switch (pick(6)) {
      case 0:
        return "12 May " + year();
      case 1:
        return one_of({"May 12, ", "Sept. 3 ", "DEC 1, ", "jan. 31 "}) + year();
      case 2:
        return year() + "-05-12";
      case 3:
        return one_of({"about ", "circa ", "c.", "c ", "abt "}) + year();
      default:
        return year();
    }
  }
  // The list holds a lowercase town, a month word, a nonsense token and multi-word, hyphenated and
  // apostrophe names, to test the capitalized-town rules.
  std::string town() {
    return one_of({"Castellaneta", "Bari", "Forlì-Cesena", "L'Aquila", "Reggio Calabria", "Monza e Brianza",
                   "San Giovanni", "Newark", "bari", "May", "Aaa"});
  }
  // The lowercase and misspelled forms test the country match's case handling and where a word
  // ends.
  std::string country() { return one_of({"Italy", "Italia", "USA", "United States", "Brazil", "italy", "Italyx"}); }
  std::string region() { return one_of({"Calabria", "Sicily", "New York", "Taranto", "Puglia"}); }
  // The default shape, region plus country, is the one the region-as-town skip must catch.
  std::string place() {
    switch (pick(4)) {
      case 0:
        return town();
      case 1:
        return town() + ", " + country();
      case 2:
        // The separators vary the spacing around the comma, with a space before it, a tab or none
        // at all.
        return town() + ", " + region() + one_of({", ", " ,\t", ","}) + country();
      default:
        return region() + ", " + country();
    }
  }
  std::string bullet() { return one_of({" • ", " · ", " | ", "•", " - "}); }

  // pick(34) yields 0–33: cases 0–32 each aim at one rule or edge, and 33 falls to the filler
  // lines. The edges include labelled fields, result-block stacks, bullet lines, parent phrases,
  // born phrases, looking-for cues, obituary and family blocks, source words, noise labels and
  // malformed input.
  std::string line() {
    switch (pick(34)) {
      case 0:
        return one_of({"Name: ", "Full name:\t", "Person :", "Name:\n", "NAME: "}) + name();
      case 1:
        return one_of({"Birth: ", "Born: ", "Birth date: ", "Date of birth:\t"}) + date() +
               one_of({" in ", " at ", bullet().c_str(), ", "}) + place();
      case 2:
        return "Birth\n" + one_of({"about ", "", "c.", "circa "}) + year() + "\n" + place();
      case 3:
        return "Birth " + one_of({"about ", "", "c "}) + year() + bullet() + place();
      case 4:
        return "Birth" + bullet() + date() + bullet() + place();
      case 5:
        return one_of({"Place: ", "Birth place: ", "Town: in ", "Residence: ", "Comune:"}) + place() +
               one_of({"", " – Deceased", " (1890)"});
      case 6:
        return one_of({"Father: ", "Mother: ", "Padre: ", "Madre:\t"}) + name() +
               one_of({"", " (1860–1930)", " | b. 1860"});
      case 7:
        return "Parents: " + given() + one_of({" and ", " / ", " AND ", "/"}) + given() + " " + surname() + ";";
      case 8:
        return name() + one_of({", son of ", " daughter of ", " child of "}) + name() +
               one_of({" and ", " AND ", ", "}) + name();
      case 9:
        return name() + one_of({" was born ", " born ", " b.", " Born "}) + date() + " in " + place();
      case 10:
        return one_of({"Looking for ", "researching ", "subject ", "for "}) + name() + one_of({"", "-", " in Bari"});
      case 11:
        return name() + one_of({" – Deceased", " - Living", " 12 May 1890", " 1890–1950", " — 1890"});
      case 12:
        return "Obituary\n" + date() + "\n" + place();
      case 13:
        return one_of({"Children: ", "Children\n", "Siblings\t", "Sibling:\n"}) + name() + ", " + name();
      case 14:
        return place();
      case 15:
        return one_of({"Principal", "FamilySearch", "ancestry.com", "Ancestry Library", "genealogybank"});
      case 16:
        return one_of({"View Record", "Sexton Rossi", "Childers Family", "www.example.org", "Search results",
                       "Death\n1950", "Sex\nMale", "Gender"});
      case 17:
        // All three candidates, a name, a date and a place, are built before one is chosen, so
        // this case always uses the random draws for all three.
        return one_of({"Name", "Birth", "Father", "Mother", "Parents", "Birth place", "Born", "Birthplace"}) + "\n" +
               one_of({name().c_str(), date().c_str(), place().c_str()});
      case 18:
        return date() + one_of({" – ", "-", " "}) + place();
      case 19:
        return one_of({"12 Xyz. ", "3 may ", ""}) + year() + one_of({" – 1950", "-", ""});
      case 20:
        return "born " + one_of({"in ", "at ", "on the ", ""}) + place() + " " + date();
      case 21:
        return "Parent - " + name();
      case 22:
        return "Birth: " + date() + bullet() + town() + bullet() + country();
      case 23:
        return "Birth •\n" + place();
      case 24:
        return "Born\n\n" + date() + ", " + place();
      case 25:
        return std::string("Birth:\t\n") + place();
      case 26:
        // An embedded NUL has to be appended as a char, because a literal "\0" inside the string
        // would end the C string early.
        return "Marco Rossi" + std::string(1, '\0') + " Bari, Italy";
      case 27:
        // A 90-letter word tests how the name rules handle a very long token.
        return "Name: " + std::string(90, 'a') + " Rossi";
      case 28:
        // A repeated comma chain with a leading symbol, a second country and a possessive ending
        // tests the comma-chain scanner.
        return "×Bari, Italy, Brazil foo, Bari, Italy's";
      case 29:
        return town() + " " + town() + ", " + region() + ", " + country();
      case 30:
        // A double space after the label, followed by values that are not names, tests the
        // labelled Name rule.
        return "Name:  " + one_of({"1890", "12 May 1890", "()", "- Marco -", "Ma|rco", "Marco (Rossi)"});
      case 31:
        return "Residence: Living – DECEASED";
      case 32:
        return "Marco" + bullet() + "Rossi" + bullet() + "Bari, Calabria";
      default:
        return one_of({"hello world", "Rossi family tree", "née Bianchi", "ß ß Straße", "\t"});
    }
  }

  std::mt19937 rng_;
};

// The script path is found through package data. Python runs with the pastes as a JSON array on
// stdin and a 300-second limit, and its stdout is parsed as the result array. A missing script or
// a nonzero exit throws, which fails the calling test.
Json reference_results(const std::vector<std::string>& pastes) {
  const std::optional<paths::Path> script = paths::package_data("extract", "testdata/paste_reference.py");
  if (!script) throw std::runtime_error("paste_reference.py not found");
  process::Options o;
  o.argv = {"/usr/bin/python3", script->string()};
  o.stdin_data = Json(pastes).dump();
  o.timeout_seconds = 300;
  const process::Result r = process::run(o);
  if (r.exit_code != 0) throw std::runtime_error("paste_reference.py failed: " + r.err);
  return json::parse(r.out);
}

// The rules written plainly with Python's re are the oracle: every possessive
// repeat, start guard and the comma-chain scanner must find what they find.
TEST(WebsitePaste, AgreesWithThePlainRulesOnGeneratedPastes) {
  // A fixed seed keeps the 4000 pastes identical from run to run, so the reference output is
  // reproducible.
  PasteGenerator gen(20240516);
  std::vector<std::string> pastes;
  // All pastes go to one reference run, so the Python start-up cost is paid once.
  for (int i = 0; i < 4000; ++i) pastes.push_back(gen.paste());
  const Json expected = reference_results(pastes);
  // There must be exactly one reference result per paste, or the index pairing below would compare
  // the wrong pairs.
  ASSERT_EQ(expected.size(), pastes.size());
  int differing = 0;
  // The loop stops after five mismatches to keep the output readable, so pastes after the fifth
  // mismatch are not compared. Dumping the paste as JSON makes NUL, CR and U+2028 visible in the
  // message.
  for (std::size_t i = 0; i < pastes.size() && differing < 5; ++i) {
    const Json got = parse_website_paste_dict(pastes[i]);
    if (got != expected[i]) {
      ++differing;
      ADD_FAILURE() << "paste " << Json(pastes[i]).dump() << "\n  ours:      " << got.dump()
                    << "\n  reference: " << expected[i].dump();
    }
  }
}

// Italy's 126 subdivisions in iso-codes, in a labelled birth line, a result
// block and a town-and-country line: each place as the rules give it, the
// regions skipped and noted.
TEST(WebsitePaste, ItalianSubdivisionsOfIsoCodes) {
  // The test reads the iso-codes data from its system path, so it needs that package installed;
  // entries with codes starting "IT-" are Italy's.
  const Json all = json::read_file(fs::Env::posix(), "/usr/share/iso-codes/json/iso_3166-2.json")["3166-2"];
  std::vector<std::string> names;
  for (const Json& entry : all) {
    if (entry["code"].get<std::string>().starts_with("IT-")) names.push_back(entry["name"]);
  }
  // The count check catches a data file whose Italian entries differ from the 126 the test
  // expects.
  ASSERT_EQ(names.size(), 126u);
  std::vector<std::string> pastes;
  for (const std::string& name : names) {
    // Each name is tried in three shapes: a labelled birth line with "in", a result-block stack
    // and a plain town-and-country line.
    pastes.push_back("Name: Marco Rossi\nBirth: 1890 in " + name + ", Italy");
    pastes.push_back("Marco Rossi\nBirth\n1890\n" + name + ", Italy");
    pastes.push_back("Marco Rossi\n" + name + ", Italy");
  }
  const Json expected = reference_results(pastes);
  for (std::size_t i = 0; i < pastes.size(); ++i) {
    EXPECT_EQ(parse_website_paste_dict(pastes[i]), expected[i]) << pastes[i];
  }
  // Each row gives the place each shape should produce; an empty in_line means the plain line
  // yields no place. Worked case: "Monza e Brianza" gives Monza from the birth line, the whole
  // name from the block and Brianza from the plain line.
  const struct {
    std::string name;
    std::string in_birth_line, in_block, in_line;
  } examples[] = {
      {"Forlì-Cesena", "Forlì-Cesena", "Forlì-Cesena", "Forlì-Cesena"},
      {"L'Aquila", "L'Aquila", "L'Aquila", "L'Aquila"},
      {"Monza e Brianza", "Monza", "Monza e Brianza", "Brianza"},
      {"Reggio Calabria", "Reggio Calabria", "Reggio Calabria", ""},
      {"Calabria", "Calabria", "Calabria", ""},
  };
  for (const auto& e : examples) {
    SCOPED_TRACE(e.name);
    const WebsitePasteResult labelled = parse_website_paste("Name: Marco Rossi\nBirth: 1890 in " + e.name + ", Italy");
    EXPECT_EQ(labelled.place, e.in_birth_line);
    EXPECT_EQ(parse_website_paste("Marco Rossi\nBirth\n1890\n" + e.name + ", Italy").place, e.in_block);
    const WebsitePasteResult line = parse_website_paste("Marco Rossi\n" + e.name + ", Italy");
    // The note indexes assume the order name note first, then the other notes. notes[1] of the
    // plain line is the skip note that follows the name note. notes[3] of the labelled result is
    // the region-only note, after the name, year and place notes.
    if (e.in_line.empty()) {
      EXPECT_EQ(line.place, std::nullopt);
      EXPECT_EQ(line.confidence_notes[1],
                "skipped region-as-town from Italy/region place pattern (" + e.name + ") — refine to comune");
      EXPECT_EQ(labelled.confidence_notes[3], "place looks region-only (" + e.name + ") — refine to comune");
    } else {
      EXPECT_EQ(line.place, e.in_line);
    }
  }
}

}  // namespace
}  // namespace mirn::extract
