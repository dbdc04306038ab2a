/*
 * Turns pasted genealogy search-result text into a tentative record of name, birth place, birth
 * year and date, parents and context notes, each with notes on where it came from.
 * parse_website_paste sanitises the text, caps it to PASTE_MAX_BYTES at a character boundary and
 * unifies line ends. It then hands the text to PasteParser, whose run calls a fixed sequence of
 * extractors over the same text, its Regex subject and its trimmed lines. The extractors share the
 * result and the father, mother and parents-text slots. set_year and set_place fill a field only
 * while it is empty, so earlier steps win and later ones act as fallbacks.
 */
#include "extract/website_paste.h"

#include <algorithm>
#include <utility>

#include "common/regex.h"
#include "common/text.h"
#include "extract/town_country.h"

namespace mirn::extract {
namespace {

// Patterns have Python's meaning of \w, \b, \d and \s. No start may run over
// the rest of its line: repeats that a later token could never give back
// from are possessive, and the leading capitalised word of a name starts only
// where its run of letters does (see kNameStart).

// A year: 1600 to 2029.
#define MIRN_YEAR R"((?:1[6-9]\d\d|20[0-2]\d))"
// Full month names come before their abbreviations and "Sept" before "Sep", so the longer spelling
// is tried first at any start.
#define MIRN_MONTH                                                                                                \
  "(?:January|February|March|April|May|June|July|August|September|October|November|December|Jan|Feb|Mar|Apr|Jun|" \
  "Jul|Aug|Sept|Sep|Oct|Nov|Dec)"
// The letters of a capitalised word; "À to ü" is a code-point range.
#define MIRN_NAME_LETTER R"([\w'À-ü\-])"
// A capitalised word: an upper-case letter, then one or more name letters.
#define MIRN_CAP "[A-ZÀ-Ü]" MIRN_NAME_LETTER "++"
// Where a capitalised word may begin for a search: at the first upper-case
// letter of a run of name letters. A later start inside the same run would
// take the same rest of the run as its word and meet the same fate, so
// trying it again is only wasted work.
#define MIRN_NAME_START "(?<!" MIRN_NAME_LETTER ")(?:(?![A-ZÀ-Ü])" MIRN_NAME_LETTER ")*+"

// Lower-case names, compared as a whole with a folded place. A place equal to one of them names
// only a country and earns a refine-to-comune note.
constexpr std::string_view kCountryOnly[] = {"united states", "us",        "usa",        "italy",   "brazil",
                                             "canada",        "france",    "italia",     "england", "germany",
                                             "argentina",     "australia", "switzerland"};
// Lower-case regions and states. A place equal to one is too coarse to be a town, so
// town_and_country warns about it or skips it.
constexpr std::string_view kRegionOnly[] = {
    "new york",  "new jersey", "reggio calabria", "lazio",        "molise",       "puglia",   "sicily",
    "veneto",    "abruzzo",    "cosenza",         "sicilia",      "toscana",      "tuscany",  "calabria",
    "campania",  "lombardy",   "piedmont",        "piemonte",     "sardegna",     "sardinia", "catanzaro",
    "lombardia", "basilicata", "connecticut",     "pennsylvania", "massachusetts"};
// Month names and label words that cleaning can leave behind. clean_place rejects a value, or its
// part before the first comma, when it equals one of them.
constexpr std::string_view kPlaceNoise[] = {"may",      "july",     "june",     "male",     "april",    "birth",
                                            "death",    "march",    "august",   "father",   "female",   "living",
                                            "mother",   "spouse",   "january",  "october",  "parents",  "unknown",
                                            "deceased", "december", "february", "november", "september"};

// Appended last whenever at least one field was found. A result with no fields gets a different
// hint instead.
constexpr std::string_view kTentative = "TENTATIVE \u2014 check every field before Save & open Find";
constexpr std::string_view kCutNote = "paste cut to its first 1 MiB \u2014 check the rest by hand";

// Compares the folded value with each entry whole, so "ITALY" is found in kCountryOnly but "Bari,
// Italy" is not.
template <std::size_t N>
bool folded_in(const std::string_view (&words)[N], std::string_view value) {
  const std::string folded = text::casefold(value);
  return std::find(std::begin(words), std::end(words), folded) != std::end(words);
}

bool is_country_only(std::string_view place) { return folded_in(kCountryOnly, place); }
bool is_region_only(std::string_view place) { return folded_in(kRegionOnly, place); }

// Three date shapes, each with its year in its own group: "12 May 1890" in group 1, "May 12, 1890"
// in group 2 and "1890-05-12" in group 3. Case is ignored, so "12 MAY 1890" counts too.
const Regex& date_re() {
  static const Regex re(R"(\d{1,2}\s++)" MIRN_MONTH R"(\.?\s++()" MIRN_YEAR R"()|)" MIRN_MONTH
                        R"(\.?\s++\d{1,2},?\s++()" MIRN_YEAR R"()|()" MIRN_YEAR R"()-\d{2}-\d{2})",
                        Regex::kIgnoreCase);
  return re;
}

// Takes a year only where it stands as a word, so "18905" and "x1890" give nothing while "(1890)"
// gives 1890.
const Regex& whole_word_year_re() {
  static const Regex re(R"(\b)" MIRN_YEAR R"(\b)");
  return re;
}

const Regex& year_re() {
  static const Regex re(MIRN_YEAR);
  return re;
}

// Used with fullmatch: a value that is only a label word, with or without a colon, such as
// "Birth:" or "place", is a label and not a value.
const Regex& paste_label_re() {
  static const Regex re(R"((?:name|birth|born|death|place|father|mother|parents|sex|gender|residence|event)(?::\s*)?)",
                        Regex::kIgnoreCase);
  return re;
}

const Regex& noise_re() {
  static const Regex re(
      R"((?:sex|gender|male|female|sources?|cite|citation|view|edit|print|share|family\s*tree|search|results?)"
      R"(|match(?:es)?|records?|life\s*sketch|collaborate|memories|gallery|details|vitals|spouses?|children|child)"
      R"(|marriages?|death|deceased|about|tools|research\s*help|familysearch|ancestry|https?://|www\.))",
      Regex::kIgnoreCase);
  return re;
}

std::optional<long long> to_year(std::string_view digits) { return text::parse_int(digits); }

// The date of a result block's year line.
std::optional<std::string> about(std::optional<long long> year) {
  // For 1890 this gives "about 1890". With no year it gives nothing, so set_year refuses and the
  // date stays unset.
  if (!year) return std::nullopt;
  return "about " + std::to_string(*year);
}

// The year of the first date, else the first year standing as a word.
std::optional<long long> year_of(std::string_view s) {
  if (const auto m = date_re().search(s)) {
    // Only one alternative of date_re can have matched, so the first matched group is that date's
    // year. "May 12, 1890" yields group 2.
    for (std::size_t g = 1; g <= 3; ++g) {
      if (m->matched(g)) return to_year(m->group(g));
    }
  }
  if (const auto m = whole_word_year_re().search(s)) return to_year(m->group());
  return std::nullopt;
}

std::optional<std::string> date_snippet(std::string_view s) {
  if (const auto m = date_re().search(s)) return text::strip(m->group());
  return std::nullopt;
}

bool has_date(std::string_view s) { return date_re().search(s).has_value(); }

bool is_paste_label(std::string_view s) { return paste_label_re().fullmatch(s).has_value(); }
bool is_noise(std::string_view s) { return noise_re().match(s).has_value(); }

bool is_edge_punct(char32_t c) {
  return text::is_space(c) || c == ',' || c == '.' || c == '-' || c == U'\u2013' || c == U'\u2014';
}

// Cut at the first "|", tab or "(", edge blanks and punctuation stripped,
// white space collapsed.
std::string tidy_value(std::string_view s) {
  // find_first_of gives npos when none of the cut characters occurs, and min then keeps the whole
  // string. Trace: " - Bari, Taranto (Italy)" is cut to " - Bari, Taranto ", then loses " - " and
  // the trailing blank, giving "Bari, Taranto".
  s = s.substr(0, std::min(s.find_first_of("|\t("), s.size()));
  // Decoding to code points lets a multibyte en or em dash at an edge be dropped whole.
  const std::u32string chars = text::decode(s);
  std::size_t begin = 0;
  std::size_t end = chars.size();
  while (begin < end && is_edge_punct(chars[begin])) ++begin;
  while (end > begin && is_edge_punct(chars[end - 1])) --end;
  return text::collapse_ws(text::encode(std::u32string_view(chars).substr(begin, end - begin)));
}

bool has_latin_letter(std::string_view s) {
  for (const char32_t c : text::decode(s)) {
    // Latin letters are the ASCII letters plus code points U+00C0 to U+00FC. A value made only of
    // digits, punctuation or other scripts is never a name.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xFC)) return true;
  }
  return false;
}

std::optional<std::string> clean_person_name(std::string_view raw) {
  std::string s = tidy_value(raw);
  if (text::length(s) < 2 || is_paste_label(s) || is_noise(s)) return std::nullopt;
  if (year_re().fullmatch(s) || date_re().fullmatch(s) || !has_latin_letter(s)) return std::nullopt;
  // A name over 80 characters keeps its first 80, then drops everything from the last blank so the
  // cut does not end inside a word. With no blank, all 80 stay.
  if (text::length(s) > 80) {
    s = text::prefix(s, 80);
    if (const std::size_t blank = s.rfind(' '); blank != std::string::npos) s.erase(blank);
  }
  return s;
}

std::string without_preposition(std::string s) {
  static const Regex re(R"((?:in|at|near|of)\s+)", Regex::kIgnoreCase);
  // Removes one leading preposition, in any case: "in Bari" gives "Bari". The required white space
  // keeps "Inverness" whole.
  if (const auto m = re.match(s)) s.erase(0, m->end());
  return s;
}

std::optional<std::string> clean_place(std::string_view raw) {
  // Steps, in order: tidy, drop a preposition, reject short, label and noise values, strip a "–
  // deceased" tail, then keep the part before the first comma. Trace: "in Castellaneta, Taranto,
  // Italy" gives "Castellaneta".
  std::string s = without_preposition(tidy_value(raw));
  if (text::length(s) < 2 || is_paste_label(s) || is_noise(s)) return std::nullopt;
  static const Regex deceased_re(R"(\s*[–—-]\s*deceased\s*$)", Regex::kIgnoreCase);
  s = deceased_re.sub(s, "");
  if (const std::size_t comma = s.find(','); comma != std::string::npos) {
    std::string first = without_preposition(text::strip(std::string_view(s).substr(0, comma)));
    // A first part under two characters does not count, and the whole value is judged instead: "X,
    // Italy" stays "X, Italy".
    if (text::length(first) >= 2) {
      if (folded_in(kPlaceNoise, first)) return std::nullopt;
      return first;
    }
  }
  if (folded_in(kPlaceNoise, s) || text::length(s) < 2) return std::nullopt;
  return s;
}

// White space trimmed off both ends, without a copy.
std::string_view trimmed(std::string_view s) {
  while (!s.empty()) {
    const text::Char c = text::char_at(s, 0);
    if (!text::is_space(c.code_point)) break;
    s.remove_prefix(c.size);
  }
  while (!s.empty()) {
    std::size_t last = s.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(s[last]) & 0xC0) == 0x80) --last;
    if (!text::is_space(text::char_at(s, last).code_point)) break;
    s.remove_suffix(s.size() - last);
  }
  return s;
}

// The text's lines, trimmed; every line end became a line feed.
std::vector<std::string_view> trimmed_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', start);
    lines.push_back(trimmed(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start)));
    if (nl == std::string_view::npos) return lines;
    start = nl + 1;
  }
}

// A trimmed line that is this one word, in any case.
bool is_word_line(std::string_view line, std::string_view word) {
  // The byte-length bound skips folding any line longer than four times the word.
  return line.size() <= 4 * word.size() && text::casefold(line) == word;
}

// Line-start labels ("Name:", "Birth<TAB>"), the value after optional white
// space that may run onto the next line.
#define MIRN_LABEL_VALUE R"()\s*[:\t]\s*(.*)$)"
// Multiline makes ^ and $ work per line, so a label counts only at a line start and its value runs
// to that line's end.
constexpr unsigned kLabelFlags = Regex::kIgnoreCase | Regex::kMultiline;

const Regex& name_label_re() {
  static const Regex re(R"(^(?:Name|Full\s*name|Person)" MIRN_LABEL_VALUE, kLabelFlags);
  return re;
}
const Regex& birth_label_re() {
  static const Regex re(R"(^(?:Birth|Born|Birth\s*date|Date\s*of\s*birth)" MIRN_LABEL_VALUE, kLabelFlags);
  return re;
}
const Regex& place_label_re() {
  static const Regex re(
      R"(^(?:Birth\s*place|Place\s*of\s*birth|Place|Town|Comune|Residence|Event\s*place)" MIRN_LABEL_VALUE,
      kLabelFlags);
  return re;
}
const Regex& father_label_re() {
  static const Regex re(R"(^(?:Father|Padre)" MIRN_LABEL_VALUE, kLabelFlags);
  return re;
}
const Regex& mother_label_re() {
  static const Regex re(R"(^(?:Mother|Madre)" MIRN_LABEL_VALUE, kLabelFlags);
  return re;
}
const Regex& parents_label_re() {
  static const Regex re(R"(^(?:Parents|Parent)" MIRN_LABEL_VALUE, kLabelFlags);
  return re;
}

class PasteParser {
 public:
  // text_ is declared, and so built, before subject_ and lines_, which are both made from it;
  // lines_ holds views into text_.
  explicit PasteParser(std::string text) : text_(std::move(text)), subject_(text_), lines_(trimmed_lines(text_)) {}

  // The order is a priority ranking. First-wins setters let the Birth stack beat the flat Birth
  // line and labelled fields beat section blocks; the scanner and the year fallbacks fill only
  // what is still empty. parents() runs after every step that can set father_, mother_ or
  // parents_text_. closing_notes comes last so it sees the final fields.
  WebsitePasteResult run(bool was_cut) {
    r_.source_hint = detect_source_hint(text_);
    stacked_birth();
    flat_birth();
    context_bits();
    labelled_name();
    labelled_birth();
    labelled_place();
    labelled_parents();
    bullet_birth();
    section_blocks();
    parents_fallback();
    name_fallbacks();
    town_and_country();
    year_fallbacks();
    parents();
    if (!bits_.empty()) {
      r_.notes = text::join(bits_, "; ");
      note("context notes from obituary/children/siblings (verify)");
    }
    if (was_cut) note(std::string(kCutNote));
    closing_notes();
    return std::move(r_);
  }

 private:
  void note(std::string text) { r_.confidence_notes.push_back(std::move(text)); }
  // An empty parents text counts as none, so a blank "Parents:" value lets later steps try.
  bool has_parents_text() const { return parents_text_ && !parents_text_->empty(); }

  // Keeps the first year only, and fills the date only while it is still empty. Returns whether
  // the year was taken, so callers add a note only for the step that set it.
  bool set_year(std::optional<long long> year, std::optional<std::string> date) {
    if (r_.birth_year || !year) return false;
    r_.birth_year = year;
    if (!r_.birth_date) r_.birth_date = std::move(date);
    return true;
  }

  bool set_place(const std::optional<std::string>& place) {
    if (r_.place || !place) return false;
    r_.place = place;
    return true;
  }

  // Index of the first non-blank line after i, or the line count.
  std::size_t next_filled(std::size_t i) const {
    for (++i; i < lines_.size(); ++i) {
      if (!lines_[i].empty()) return i;
    }
    return lines_.size();
  }

  // "Birth", then "about 1890" (or the year alone), then the place line.
  void stacked_birth() {
    // Used with fullmatch: a year line is the year alone, with an optional "about", "circa", "c."
    // or "c" before it. So "about 1890 Bari" is not a year line.
    static const Regex year_line_re(R"((?:about\s++|circa\s++|c\.\s*+|c\s*+)?()" MIRN_YEAR ")", Regex::kIgnoreCase);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (!is_word_line(lines_[i], "birth")) continue;
      const std::size_t y = next_filled(i);
      // Running out of lines after a "Birth" ends the search, because no filled line, and so no
      // later "Birth", follows.
      if (y == lines_.size()) return;
      const auto year = year_line_re.fullmatch(lines_[y]);
      if (!year) continue;
      const std::size_t p = next_filled(y);
      if (p == lines_.size()) return;
      const std::string_view place_line = lines_[p];
      const std::size_t chars = text::length(place_line);
      // The place line must hold 2 to 81 characters and begin with a letter; otherwise the next
      // "Birth" line is tried.
      if (chars < 2 || chars > 81 || !text::is_alpha(text::char_at(place_line, 0).code_point)) continue;
      // Trace: "Birth", "about 1890" and "Castellaneta, Taranto, Italy" on three filled lines give
      // year 1890, date "about 1890" and place "Castellaneta".
      const std::optional<long long> value = to_year(year->group(1));
      if (set_year(value, about(value))) note("birth year from FS result Birth stack (about YEAR)");
      if (set_place(clean_place(place_line))) {
        note(is_country_only(*r_.place)
                 ? "place from FS result Birth stack (country only \u2014 refine to comune when known)"
                 : "place from FS result Birth stack");
      }
      return;
    }
  }

  // "Birth about 1890 • Bari" on one line (or "Birth" and the year below it).
  void flat_birth() {
    // Skipped only when both fields are set. Otherwise each value is offered, and an earlier value
    // is kept.
    if (r_.birth_year && r_.place) return;
    // Takes the first line that starts with "Birth", an optional about/circa/c. mark and a year.
    // \s++ may cross line ends, so "Birth" with its year on the next line also matches. "Birth
    // about 1890 • Bari" gives 1890 and "Bari".
    static const Regex re(R"(^Birth\s++(?:about\s++|circa\s++|c\.\s*+|c\s*+)?()" MIRN_YEAR R"()\s*(?:[|•·,]\s*)?(.+)$)",
                          Regex::kIgnoreCase | Regex::kMultiline);
    const auto m = re.search(subject_);
    if (!m) return;
    const std::optional<long long> year = to_year(m->group(1));
    if (set_year(year, about(year))) note("birth year from FS result Birth flat line");
    if (set_place(clean_place(m->group(2)))) note("place from FS result Birth flat line");
  }

  // The first line of the word alone (its value on the next filled line) or
  // of the word, ":" or a tab and the value.
  std::string listed_after(const Regex& alone, const Regex& inline_value) const {
    // Returns at the first line that is either the word alone or the word with a value. "Children:
    // Anna, Luigi" gives "Anna, Luigi", and "Children" above a line "Anna, Luigi" gives the same;
    // "" when no filled line follows.
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const std::string_view line = lines_[i];
      if (line.empty()) continue;
      if (alone.fullmatch(line)) {
        const std::size_t v = next_filled(i);
        return v == lines_.size() ? "" : std::string(lines_[v]);
      }
      if (const auto m = inline_value.match(line)) return text::strip(m->group(1));
    }
    return "";
  }

  void context_bits() {
    // Only the first "Obituary" line is used, and the next two filled lines give its date and its
    // place. "Obituary", "1955", "Bari, Italy" becomes "Obituary 1955 · Bari".
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (!is_word_line(lines_[i], "obituary")) continue;
      const std::size_t w = next_filled(i);
      const std::string_view when = w == lines_.size() ? "" : lines_[w];
      const std::size_t p = w == lines_.size() ? w : next_filled(w);
      std::string bit = "Obituary";
      if (!when.empty()) bit += " " + std::string(when);
      if (p < lines_.size()) {
        if (const auto where = clean_place(lines_[p])) bit += " \u00b7 " + *where;
      }
      bits_.push_back(std::move(bit));
      break;
    }
    // The forms used alone also accept a trailing colon, so "Children:" on its own line takes the
    // line below.
    static const Regex children_re(R"(Children[:\t]?)", Regex::kIgnoreCase);
    static const Regex children_value_re(R"(Children[:\t]\s*(.*))", Regex::kIgnoreCase);
    static const Regex siblings_re(R"(Siblings?[:\t]?)", Regex::kIgnoreCase);
    static const Regex siblings_value_re(R"(Siblings?[:\t]\s*(.*))", Regex::kIgnoreCase);
    if (const std::string children = listed_after(children_re, children_value_re); !children.empty()) {
      bits_.push_back("Children: " + text::prefix(children, 160));
    }
    if (const std::string siblings = listed_after(siblings_re, siblings_value_re); !siblings.empty()) {
      bits_.push_back("Sibling(s): " + text::prefix(siblings, 120));
    }
  }

  void labelled_name() {
    // No earlier step sets the name, so the first labelled value that survives clean_person_name
    // is assigned directly. A rejected value lets the next label try.
    for (const auto& m : name_label_re().find_all(subject_)) {
      if (auto name = clean_person_name(m.group(1))) {
        r_.name = std::move(name);
        note("name from labeled Name field");
        return;
      }
    }
  }

  // Every labelled birth line runs, although a field once set stays: a later
  // line may still give the place that an earlier one lacked.
  void labelled_birth() {
    // Takes one or two capitalised words after a lower-case "in" or "at", since no case folding is
    // set here. "12 May 1890 in San Marco" gives "San Marco".
    static const Regex in_at_re(R"(\b(?:in|at)\s++()" MIRN_CAP R"((?:\s++)" MIRN_CAP ")?)");
    static const Regex bullets_re("[•·]");
    // A bullet part made only of digits, blanks, dots, slashes and hyphens is a numeric date such
    // as "12/05/1890".
    static const Regex only_numbers_re(R"([\d\s./\-]+)");
    for (const auto& m : birth_label_re().find_all(subject_)) {
      const std::string_view value = m.group(1);
      if (set_year(year_of(value), date_snippet(value))) note("birth year from labeled Birth field");
      if (const auto in_at = in_at_re.search(value)) {
        if (set_place(clean_place(in_at->group(1)))) note("place from Birth line 'in/at'");
      }
      if (r_.place ||
          (value.find("\u2022") == std::string_view::npos && value.find("\u00b7") == std::string_view::npos)) {
        continue;
      }
      const std::vector<std::string> parts = bullets_re.split(value);
      // Walks the parts from last to first and never reads part 0, the text before the first
      // bullet. The break keeps the rightmost part that passes.
      for (std::size_t k = parts.size(); k-- > 1;) {
        const std::string& part = parts[k];
        // A part that holds a date is the date, never the place ("May 12").
        if (has_date(part) || only_numbers_re.fullmatch(part)) continue;
        const std::optional<std::string> place = clean_place(part);
        if (!place || year_of(part) == year_of(*place)) continue;
        set_place(place);
        note("place from Birth bullet segment");
        break;
      }
    }
  }

  void labelled_place() {
    if (r_.place) return;
    for (const auto& m : place_label_re().find_all(subject_)) {
      if (set_place(clean_place(m.group(1)))) {
        note("place from labeled Place field");
        return;
      }
    }
  }

  void labelled_parents() {
    for (const auto& m : father_label_re().find_all(subject_)) {
      // The assignment inside the condition keeps trying labels while cleaning fails, so father_
      // stays empty when none succeeds. The mother loop below works the same way.
      if ((father_ = clean_person_name(m.group(1)))) break;
    }
    for (const auto& m : mother_label_re().find_all(subject_)) {
      if ((mother_ = clean_person_name(m.group(1)))) break;
    }
    // Only the first Parents label is read. Its value is stripped but not cleaned.
    if (const auto m = parents_label_re().search(subject_)) parents_text_ = text::strip(m->group(1));
  }

  // "Birth • 12 May 1890 • Castellaneta, Taranto, Italy" anywhere in a line.
  void bullet_birth() {
    // The "Birth" marker and its separator may sit anywhere in a line, with case ignored. The rest
    // of that line is split on •, · and |.
    static const Regex line_re(R"(\bBirth\s*[•·|]\s*(.*))", Regex::kIgnoreCase);
    static const Regex segments_re("[•·|]");
    static const Regex place_word_re(R"(\b(?:Italy|Italia|Calabria|USA)\b)", Regex::kIgnoreCase);
    for (const auto& m : line_re.find_all(subject_)) {
      const std::string_view rest = m.group(1);
      // Trace: "Birth • 12 May 1890 • Castellaneta, Taranto, Italy" gives year 1890 and date "12
      // May 1890" from the whole rest. The date segment is then skipped, and "Castellaneta,
      // Taranto, Italy" has a comma, so the place is "Castellaneta".
      if (set_year(year_of(rest), date_snippet(rest))) note("birth year from Birth \u2022 \u2026 line");
      for (const std::string& segment : segments_re.split(rest)) {
        if (!r_.birth_year) {
          if (const auto year = year_of(segment)) {
            r_.birth_year = year;
            if (auto date = date_snippet(segment)) r_.birth_date = std::move(date);
          }
        }
        if (r_.place || has_date(segment)) continue;
        const std::optional<std::string> place = clean_place(segment);
        if (!place || year_re().fullmatch(*place)) continue;
        // A segment counts as a place only when it holds a comma or one of the words Italy,
        // Italia, Calabria or USA. A lone name segment such as "Giuseppe Rossi" is passed over.
        if (segment.find(',') != std::string::npos || place_word_re.search(segment)) {
          set_place(place);
          note("place from Birth \u2022 place segment");
        }
      }
    }
  }

  // A label alone on its line ("Birth"), its value on the next filled line.
  void section_blocks() {
    // Death, Sex and Gender are matched only so that their value lines are stepped over and never
    // read as labels.
    static const Regex label_re(R"((Birth|Born|Birth\s*place|Name|Father|Mother|Parents|Death|Sex|Gender)\s*)",
                                Regex::kIgnoreCase);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i].empty()) continue;
      const auto m = label_re.fullmatch(lines_[i]);
      if (!m) continue;
      const std::size_t v = next_filled(i);
      if (v == lines_.size()) return;
      const std::string label = text::casefold(m->group(1));
      const std::string_view value = lines_[v];
      i = v;  // a value line is never a label of its own
      if (label == "name") {
        if (r_.name) continue;
        if (auto name = clean_person_name(value)) {
          r_.name = std::move(name);
          note("name from Name section");
        }
      } else if (label == "born" || label == "birth") {
        if (set_year(year_of(value), date_snippet(value))) note("birth year from Birth section");
        if (r_.place) continue;
        // A Birth value yields a place only through the town-and-country pattern. "Castellaneta,
        // Taranto, Italy" gives the town "Castellaneta", and a value without a country gives none.
        const std::vector<TownCountryMatch> found = find_town_country(value);
        if (!found.empty()) {
          const TownCountryMatch& first = found.front();
          // The match offsets are bytes into value, so the town view is cut from value's own data.
          const std::string_view town(value.data() + first.town_begin, first.town_end - first.town_begin);
          if (set_place(clean_place(town))) note("place from Birth section value");
        }
      } else if (label == "birth place") {
        if (set_place(clean_place(value))) note("place from Birth place section");
      } else if (label == "father") {
        if (!father_) father_ = clean_person_name(value);
      } else if (label == "mother") {
        if (!mother_) mother_ = clean_person_name(value);
      } else if (label == "parents") {
        if (!has_parents_text()) parents_text_ = value;
      }
    }
  }

  // "Parents: …" anywhere, then "son of Carlo Rossi and Maria Bianchi".
  void parents_fallback() {
    if (has_parents_text() || father_ || mother_) return;
    static const Regex parents_re(R"(\bParents?\s*[:\-]\s*(.*))", Regex::kIgnoreCase);
    // Takes the rest of the first line with "Parent:" or "Parents -", unstripped; parents() trims
    // its edges later.
    if (const auto m = parents_re.search(subject_)) parents_text_ = std::string(m->group(1));
      // "and" alone is never a word of a name, so that the second name is found.
#define MIRN_PARENT_WORD "(?!and(?!" MIRN_NAME_LETTER "))" MIRN_CAP
#define MIRN_PARENT_NAME "(" MIRN_PARENT_WORD R"((?:\s++)" MIRN_PARENT_WORD "){0,3})"
    // "son of Carlo Rossi and Maria Bianchi" gives "Carlo Rossi" and "Maria Bianchi". The first
    // name always goes to the father slot, and each name has one to four capitalised words.
    static const Regex child_of_re(R"(\b(?:son|daughter|child)\s++of\s++)" MIRN_PARENT_NAME
                                   R"((?:\s++and\s++)" MIRN_PARENT_NAME ")?",
                                   Regex::kIgnoreCase);
#undef MIRN_PARENT_NAME
#undef MIRN_PARENT_WORD
    // Every match is read, but each slot keeps the first clean name it gets.
    for (const auto& m : child_of_re.find_all(subject_)) {
      if (!father_) father_ = clean_person_name(m.group(1));
      if (!mother_ && m.matched(2)) mother_ = clean_person_name(m.group(2));
    }
  }

  static bool two_words(const std::optional<std::string>& name) { return name && text::split_ws(*name).size() >= 2; }

  void name_fallbacks() {
    if (r_.name) return;
    // Looks for two to seven capitalised words, starting only where a run of name letters starts,
    // followed by "born", "was born" or "b.". "Giuseppe Rossi was born in Bari" gives "Giuseppe
    // Rossi".
    static const Regex born_re(MIRN_NAME_START "(" MIRN_CAP R"((?:\s++)" MIRN_CAP
                                               R"(){1,6})\s++(?:was\s++)?(?:born|b\.)\b)");
    // The cue is case-sensitive, so a text without it skips a scan that
    // would try every capitalised word.
    if (text_.find("born") != std::string::npos || text_.find("b.") != std::string::npos) {
      for (const auto& m : born_re.find_all(subject_)) {
        if (auto name = clean_person_name(m.group(1)); two_words(name)) {
          r_.name = std::move(name);
          note("name before born/birth keyword");
          return;
        }
      }
    }
    // The last word may give back letters so that the name ends at a word
    // boundary ("Rossi-" ends as "Rossi").
    static const Regex cue_re(R"(\b(?:for|looking\s++for|researching|subject)\s++()" MIRN_CAP R"((?:\s++)" MIRN_CAP
                              R"(){0,5}\s++[A-ZÀ-Ü])" MIRN_NAME_LETTER R"(+)\b)",
                              Regex::kIgnoreCase);
    // The name is two to seven words after "for", "looking for", "researching" or "subject".
    // "Looking for Maria Bianchi, born 1890" gives "Maria Bianchi", and a one-word result is
    // rejected by two_words.
    for (const auto& m : cue_re.find_all(subject_)) {
      if (auto name = clean_person_name(m.group(1)); two_words(name)) {
        r_.name = std::move(name);
        note("name after looking-for cue");
        return;
      }
    }
    static const Regex capital_start_re("[A-ZÀ-Ü]" MIRN_NAME_LETTER);
    // Strips one tail that begins at a blank run before a dash. "Giuseppe Rossi – 1890–1955"
    // becomes "Giuseppe Rossi", as do lines ending in "– deceased" or "- living".
    static const Regex life_tail_re(R"((?<!\s)\s++[–—-]\s*+(?:deceased|living|\d{4}).*$)", Regex::kIgnoreCase);
    static const Regex date_tail_re(R"((?<!\s)\s++\d{1,2}\s++\w++\s++\d{4}$)");
    // Words after the first may contain dots, so "Giuseppe M. Rossi" counts as a name line.
    static const Regex name_line_re(MIRN_CAP R"((?:\s++[A-ZÀ-Ü][\w'À-ü\-.]++){0,6})");
    for (const std::string_view line : lines_) {
      if (text::length(line) < 3 || is_noise(line) || is_paste_label(line)) continue;
      // A colon or tab marks a label line, which is never taken as a bare name.
      if (line.find_first_of(":\t") != std::string::npos) continue;
      // A line that does not open with a capital and a name letter, yet holds a date, is skipped.
      if (!capital_start_re.match(line) && has_date(line)) continue;
      const std::string rest = date_tail_re.sub(life_tail_re.sub(line, "", 1), "", 1);
      if (rest.find(' ') == std::string::npos || !name_line_re.fullmatch(rest)) continue;
      if (auto name = clean_person_name(rest); two_words(name)) {
        r_.name = std::move(name);
        note("name from first capitalized multi-word line");
        return;
      }
    }
  }

  void town_and_country() {
    if (r_.place) {
      // With a place already set, the scanner is not run, and a region-only place only draws a
      // warning.
      if (is_region_only(*r_.place)) note("place looks region-only (" + *r_.place + ") \u2014 refine to comune");
      return;
    }
    // The scanner runs over the whole text and only the leading words are cleaned. "Calabria,
    // Italy" is skipped as a region with a note, and then "Castellaneta, Taranto, Italy" gives
    // "Castellaneta".
    for (const TownCountryMatch& m : find_town_country(text_)) {
      const std::optional<std::string> place =
          clean_place(std::string_view(text_).substr(m.town_begin, m.town_end - m.town_begin));
      if (!place) continue;
      if (is_region_only(*place)) {
        note("skipped region-as-town from Italy/region place pattern (" + *place + ") \u2014 refine to comune");
        continue;
      }
      set_place(place);
      note(is_country_only(*place)
               ? "place from Italy/region place pattern (country only \u2014 refine to comune when known)"
               : "place from Italy/region place pattern");
      return;
    }
  }

  void year_fallbacks() {
    if (r_.birth_year) return;
    // The lazy gap finds the first year within 60 characters after the keyword: "born in Bari in
    // 1890" gives 1890.
    static const Regex near_re(R"(\b(?:born|birth|b\.)\b.{0,60}?\b()" MIRN_YEAR R"()\b)", Regex::kIgnoreCase);
    if (const auto m = near_re.search(subject_)) {
      set_year(to_year(m->group(1)), date_snippet(m->group()));
      note("birth year near born/birth keyword");
      return;
    }
    // Anchored at a line start by match: "12 May 1890 – 1955" takes group 1 and "1890 – 1955"
    // takes group 2. Only the first line that starts this way is used.
    static const Regex lifespan_re(R"(\d{1,2}\s++\w++\.?\s++()" MIRN_YEAR R"()|()" MIRN_YEAR R"()\s*+[–—-])");
    for (const std::string_view line : lines_) {
      if (line.empty()) continue;
      if (const auto m = lifespan_re.match(line)) {
        set_year(to_year(m->group(m->matched(1) ? 1 : 2)), date_snippet(line));
        note("birth year from lifespan line");
        return;
      }
    }
    if (set_year(year_of(text_), date_snippet(text_))) note("birth year from first date in paste");
  }

  void parents() {
    if (has_parents_text()) {
      // Trace: " Carlo Rossi and Maria Bianchi;" loses its edge blank and semicolon, then becomes
      // "Carlo Rossi & Maria Bianchi". "Carlo / Maria" becomes "Carlo & Maria".
      static const Regex and_re(R"(\s+and\s+)", Regex::kIgnoreCase);
      static const Regex slash_re(R"(\s*/\s*)");
      const std::u32string chars = text::decode(text::collapse_ws(*parents_text_));
      auto edge = [](char32_t c) { return c == ' ' || c == ',' || c == ';'; };
      std::size_t begin = 0;
      std::size_t end = chars.size();
      while (begin < end && edge(chars[begin])) ++begin;
      while (end > begin && edge(chars[end - 1])) --end;
      const std::string trimmed = text::encode(std::u32string_view(chars).substr(begin, end - begin));
      const std::string tidy = slash_re.sub(and_re.sub(trimmed, " & "), " & ");
      // A text that is only a label, such as "Parents:", is dropped. A kept text is capped at 120
      // characters.
      if (!tidy.empty() && !is_paste_label(tidy)) r_.parents = text::prefix(tidy, 120);
    }
    // Without usable text, the cleaned father and mother names are joined with " & ".
    if (!r_.parents) {
      std::vector<std::string> both;
      if (father_) both.push_back(*father_);
      if (mother_) both.push_back(*mother_);
      if (!both.empty()) r_.parents = text::join(both, " & ");
    }
    if (r_.parents) note("parents extracted (verify)");
  }

  void closing_notes() {
    // With no field at all, only the paste hint is added and not the tentative warning.
    if (!r_.name && !r_.place && !r_.birth_year) {
      note("no fields found \u2014 paste labeled result text (Name / Birth / Place)");
      return;
    }
    std::vector<std::string> missing;
    if (!r_.name) missing.emplace_back("name");
    if (!r_.place) missing.emplace_back("place");
    if (!r_.birth_year) missing.emplace_back("birth_year");
    if (!missing.empty()) note("missing: " + text::join(missing, ", ") + " \u2014 fill by hand");
    note(std::string(kTentative));
  }

  const std::string text_;
  const Regex::Subject subject_;  // checked once for the many searches over the text
  const std::vector<std::string_view> lines_;
  WebsitePasteResult r_;
  std::optional<std::string> father_;
  std::optional<std::string> mother_;
  std::optional<std::string> parents_text_;
  std::vector<std::string> bits_;
};

std::string normalise_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Both "\r\n" and a lone "\r" become "\n", so "a\r\nb\rc" gives "a\nb\nc". Lines are split only
  // at line feeds, and the label patterns end at $.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
    } else {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
  }
  return out;
}

}  // namespace

Json WebsitePasteResult::to_json() const {
  // Absent values become JSON null rather than missing keys.
  auto text_or_null = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  return Json{{"name", text_or_null(name)},
              {"place", text_or_null(place)},
              {"birth_year", birth_year ? Json(*birth_year) : Json(nullptr)},
              {"birth_date", text_or_null(birth_date)},
              {"parents", text_or_null(parents)},
              {"notes", text_or_null(notes)},
              {"source_hint", source_hint},
              {"confidence_notes", confidence_notes}};
}

std::string detect_source_hint(std::string_view text) {
  // Runs on the sanitised text. The substring markers are compared folded, while "Principal" must
  // open a line and keep its capital. The first group that hits wins, so a paste naming both
  // sources gets the first hint.
  const std::string clean = text::sanitize(text);
  const std::string folded = text::casefold(clean);
  static const Regex principal_re(R"(^Principal\b)", Regex::kMultiline);
  if (folded.find("familysearch") != std::string::npos || folded.find("family search") != std::string::npos ||
      folded.find("genealogybank") != std::string::npos || principal_re.search(clean)) {
    return "familysearch";
  }
  static const Regex ancestry_re(R"(\bancestry\b)");
  if (folded.find("ancestry library") != std::string::npos || folded.find("ancestry.com") != std::string::npos ||
      ancestry_re.search(folded)) {
    return "ancestry";
  }
  return "unknown";
}

WebsitePasteResult parse_website_paste(std::string_view raw) {
  // One byte past the cap tells a cut. A character that the prefix splits
  // lies past the cap however earlier replacements shifted it, so decoding
  // the prefix alone gives the same first MiB as decoding everything.
  std::string text = text::sanitize(raw.substr(0, PASTE_MAX_BYTES + 1));
  // A cut happened when the sanitised prefix still holds the extra byte, or when raw had bytes
  // beyond those read.
  const bool was_cut = text.size() > PASTE_MAX_BYTES || raw.size() > PASTE_MAX_BYTES + 1;
  if (text.size() > PASTE_MAX_BYTES) {
    std::size_t end = PASTE_MAX_BYTES;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
  }
  // A blank paste skips the parser and gets only the cut note, if any, and "empty paste".
  if (text::strip(text).empty()) {
    WebsitePasteResult r;
    if (was_cut) r.confidence_notes.emplace_back(kCutNote);
    r.confidence_notes.emplace_back("empty paste");
    return r;
  }
  return PasteParser(normalise_line_ends(text)).run(was_cut);
}

Json parse_website_paste_dict(std::string_view text) { return parse_website_paste(text).to_json(); }

bool needs_human_verify(std::span<const std::string> confidence_notes, bool weak_ocr) {
  // Weak OCR always needs a check. Otherwise the notes are joined and folded, and any marker found
  // in them, also compared folded, asks for one.
  if (weak_ocr) return true;
  std::vector<std::string> notes(confidence_notes.begin(), confidence_notes.end());
  const std::string joined = text::casefold(text::join(notes, " "));
  return std::any_of(GREEDY_PASTE_NOTE_MARKERS.begin(), GREEDY_PASTE_NOTE_MARKERS.end(),
                     [&](std::string_view marker) { return joined.find(text::casefold(marker)) != std::string::npos; });
}

}  // namespace mirn::extract
