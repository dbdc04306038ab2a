#include "share/scrub.h"

#include <algorithm>
#include <ctime>
#include <optional>

#include "common/errors.h"
#include "common/text.h"
#include "share/gedcom_lines.h"

namespace mirn::share {
namespace {

constexpr std::string_view kLivingName = "1 NAME Living /Relative/";
constexpr std::string_view kPrivateNote = " NOTE Private family share export — Access-gated only. Not for public web.";
constexpr std::string_view kPathMarker = "[path redacted]";
constexpr std::string_view kCodiceFiscaleMarker = "[codice fiscale redacted]";

const Regex& note_drop_re() {
  static const Regex re(R"(AncestryDNA|DNA\s+kit|soft-linked via TENTATIVE)", Regex::kIgnoreCase);
  return re;
}
const Regex& dig_re() {
  static const Regex re(R"(Digs?:)", Regex::kIgnoreCase);
  return re;
}
const Regex& blank_runs_re() {
  static const Regex re(R"(\s{2,})");
  return re;
}
const Regex& empty_note_re() {
  static const Regex re(R"(\s*\d+\s+(?:NOTE|CONT|CONC)\s*)", Regex::kIgnoreCase);
  return re;
}
const Regex& relationship_re() {
  static const Regex re("relationship", Regex::kIgnoreCase);
  return re;
}
const Regex& after_re() {
  static const Regex re(R"(\bAFT)", Regex::kIgnoreCase);
  return re;
}

bool contains(std::string_view line, std::string_view word) { return line.find(word) != std::string_view::npos; }

// The word anywhere in the line, in any ASCII case.
bool contains_any_case(std::string_view line, std::string_view upper_word) {
  for (std::size_t i = 0; i + upper_word.size() <= line.size(); ++i) {
    if (tag_starts_with(line.substr(i), upper_word)) return true;
  }
  return false;
}

// The years from 1600 to 2099 that start at each position of the text, in
// order: "1" and a digit from 6 to 9, or "20", then two digits.
template <class OnYear>
void scan_years(std::string_view s, OnYear&& on_year) {
  const std::u32string cps = text::decode(s);
  for (std::size_t i = 0; i + 4 <= cps.size(); ++i) {
    const int d2 = text::decimal_value(cps[i + 2]);
    const int d3 = text::decimal_value(cps[i + 3]);
    if (d2 < 0 || d3 < 0) continue;
    int century = 0;
    if (cps[i] == U'1' && cps[i + 1] >= U'6' && cps[i + 1] <= U'9') century = 10 + static_cast<int>(cps[i + 1] - U'0');
    if (cps[i] == U'2' && cps[i + 1] == U'0') century = 20;
    if (century == 0) continue;
    if (!on_year(century * 100 + d2 * 10 + d3)) return;
  }
}

int latest_year(std::string_view s) {
  int latest = 0;
  scan_years(s, [&](int year) {
    latest = std::max(latest, year);
    return true;
  });
  return latest;
}

// Every path that PATH_RE finds holds a "/", a "\" or a "."; most lines hold none.
bool may_hold_path(std::string_view line) {
  return std::any_of(line.begin(), line.end(), [](char c) { return c == '/' || c == '.' || c == '\\'; });
}

// The line as the last steps of every scrub leave it: paths marked, numbers masked.
std::string masked(std::string_view line) {
  if (may_hold_path(line) && PATH_RE().search(line)) return mask_identity_numbers(PATH_RE().sub(line, kPathMarker));
  return mask_identity_numbers(line);
}

// "1 NAME" and the rest of a level-0 note's first line without its text.
std::string head_only(std::string_view line, const LineHead& h) { return text::rstrip(line.substr(0, h.tag_end)); }

// Lines deeper than a dropped line go with it.
struct Skip {
  std::optional<std::uint64_t> level;
  // Ends at the first line at or above the level.
  bool ends_at(const LineHead& h) const { return h.ok && h.level <= *level; }
  bool active() const { return level.has_value(); }
};

// Public mode, under a living person: every name and piece of one, other
// names (user tags too: the scrub cannot know what they hold), the birth
// and baptism, what the person does, where they live, their pictures and
// notes, and ways to reach them, each with all it holds.
bool hidden_under_living(const LineHead& h) {
  if (h.level == 1 &&
      (tag_starts_with(h.tag, "BIRT") || tag_starts_with(h.tag, "CHR") || tag_starts_with(h.tag, "BAPM")))
    return true;
  if (h.tag.starts_with('_')) return true;
  for (const std::string_view tag : {"NAME", "GIVN", "SURN", "NICK", "NPFX", "NSFX",  "SPFX", "ROMN", "FONE", "ALIA",
                                     "OCCU", "RESI", "EVEN", "OBJE", "NOTE", "EMAIL", "PHON", "ADDR", "FAX",  "WWW"}) {
    if (tag_starts_with(h.tag, tag)) return true;
  }
  return false;
}

// Public mode: the submitter's lines that name or reach them.
bool submitter_contact(const LineHead& h) {
  for (const std::string_view tag : {"NAME", "ADDR", "PHON", "EMAIL", "FAX", "WWW"}) {
    if (tag_starts_with(h.tag, tag)) return true;
  }
  return false;
}

// A person's own names (user tags such as _MARNM or _AKA too), which may
// share a living relative's surname without naming the relative.
bool own_name_tag(const LineHead& h) {
  if (h.level != 1) return false;
  if (h.tag.starts_with('_'))
    return contains_any_case(h.tag, "NAM") || contains_any_case(h.tag, "NM") || contains_any_case(h.tag, "AKA");
  return tag_starts_with(h.tag, "NAME") || tag_starts_with(h.tag, "ALIA") || tag_starts_with(h.tag, "NICK");
}

bool is_note_head(const LineHead& h) { return h.ok && tag_starts_with(h.tag, "NOTE"); }

// The end of lines[i]'s unit: the line and the continuation lines after it.
std::size_t unit_end(const std::vector<std::string_view>& lines, std::size_t i) {
  return i + 1 + continuation_count(lines, i);
}

// What the unit lines[i, end) shows a reader: its joined value (kept in
// `joined` when it spans lines), or the whole line when it has no level.
std::string_view unit_text(const std::vector<std::string_view>& lines, std::size_t i, std::size_t end,
                           const LineHead& h, std::string& joined) {
  if (!h.ok) return lines[i];
  if (end == i + 1) return lines[i].substr(h.value);
  joined = joined_value(lines, i, end - i - 1);
  return joined;
}

// A note marked "Do not publish" in its head or continuation lines.
bool marked_note(const std::vector<std::string_view>& lines, std::size_t i, std::size_t end, const LineHead& h) {
  if (!is_note_head(h)) return false;
  std::string joined;
  return marked_do_not_publish(unit_text(lines, i, end, h, joined));
}

// Public mode: the unit names a living person. A bare pointer names no one.
bool names_living(const LivingNames* names, const std::vector<std::string_view>& lines, std::size_t i, std::size_t end,
                  const LineHead& h) {
  if (names == nullptr || names->empty()) return false;
  if (h.ok && end == i + 1 && is_pointer(lines[i].substr(h.value))) return false;
  std::string joined;
  return names->named_in(unit_text(lines, i, end, h, joined));
}

// Leaves out the unit that ends before lines[end]: a record keeps its level-0
// line, so that what points at it still finds it, without its text or
// continuation lines; a deeper line goes with everything below it.
void drop_unit(std::string_view line, const LineHead& h, std::size_t end, std::vector<std::string>& out,
               std::size_t& drop_until, Skip& skip) {
  if (!h.ok) return;
  if (h.level == 0) {
    out.push_back(head_only(line, h));
    drop_until = end;
  } else {
    skip.level = h.level;
  }
}

// Other records: families, sources, shared notes, submitters, the trailer.
std::vector<std::string> scrub_other(const std::vector<std::string_view>& lines, const LivingNames* names) {
  std::vector<std::string> out;
  Skip skip;
  std::size_t drop_until = 0;  // continuation lines of a dropped level-0 unit
  const LineHead top = read_head(lines.front());
  const bool submitter = names != nullptr && top.ok && top.level == 0 && top.tag_is("SUBM");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i < drop_until) continue;
    const std::string_view line = lines[i];
    const LineHead h = read_head(line);
    if (skip.active()) {
      if (!skip.ends_at(h)) continue;
      skip = {};
    }
    if (submitter && h.ok && h.level > 0 && submitter_contact(h)) {
      skip.level = h.level;
      continue;
    }
    const std::size_t end = unit_end(lines, i);
    if (marked_note(lines, i, end, h) || names_living(names, lines, i, end, h)) {
      drop_unit(line, h, end, out, drop_until, skip);
      continue;
    }
    if (h.is_note()) {
      std::string cleaned = scrub_note_line(line);
      if (!cleaned.empty()) {
        out.push_back(std::move(cleaned));
      } else if (h.level == 0) {
        out.push_back(head_only(line, h));
      } else if (tag_starts_with(h.tag, "NOTE")) {
        skip.level = h.level;
      }
      continue;
    }
    out.push_back(masked(line));
  }
  return out;
}

std::vector<std::string_view> views(const std::vector<std::string>& lines) {
  return std::vector<std::string_view>(lines.begin(), lines.end());
}

bool has_continuations(const std::vector<std::string_view>& block) {
  for (std::size_t i = 1; i < block.size(); ++i) {
    if (may_continue(block[i]) && read_head(block[i]).is_continuation()) return true;
  }
  return false;
}

// Public mode reads the whole tree first: who is living, in the order of
// the person records, and the name parts of the living and the submitter,
// which no other line may then show.
struct Verdicts {
  std::vector<bool> living;
  LivingNames names;
};

void add_names(const std::vector<std::string_view>& block, LivingNames& names) {
  std::optional<std::uint64_t> under;  // the level of the name line that the lines below belong to
  for (std::size_t i = 1; i < block.size(); ++i) {
    const LineHead h = read_head(block[i]);
    if (!h.ok) continue;
    if (under && h.level <= *under) under.reset();
    const bool name = tag_starts_with(h.tag, "NAME") || tag_starts_with(h.tag, "ALIA") ||
                      tag_starts_with(h.tag, "NICK") || (h.level == 1 && h.tag.starts_with('_'));
    if (name && !under) under = h.level;
    if (!under) continue;
    const std::string_view value = block[i].substr(h.value);
    if (is_pointer(value)) continue;
    names.add(value);
    if (const std::size_t count = continuation_count(block, i); count > 0) names.add(joined_value(block, i, count));
  }
}

template <class Source>
Verdicts judge_people(Source&& for_each) {
  Verdicts verdicts;
  std::vector<std::string_view> block;
  const auto flush = [&] {
    if (block.empty()) return;
    const LineHead top = read_head(block.front());
    if (top.starts_person()) {
      const bool alive = is_living(block);
      verdicts.living.push_back(alive);
      if (alive) add_names(block, verdicts.names);
    } else if (top.ok && top.level == 0 && top.tag_is("SUBM")) {
      // Most often the living researcher.
      add_names(block, verdicts.names);
    }
    block.clear();
  };
  for_each([&](std::string_view line) {
    if (may_be_level_zero(line) && read_head(line).is(0, "")) flush();
    block.push_back(line);
  });
  flush();
  return verdicts;
}

// Applies the scrub to the text's records as they come, so that a large
// tree is never held as lines: the header, then each record, masked across
// continuations, handed to `emit`. Public mode reads the text twice.
template <class Source, class Emit>
std::vector<std::string> rewrite(Source&& for_each, std::string_view mode, Emit&& emit) {
  std::optional<Verdicts> verdicts;
  if (mode == "public") verdicts = judge_people(for_each);
  const LivingNames* names = verdicts ? &verdicts->names : nullptr;
  std::size_t person = 0;
  std::vector<std::string> living;
  std::vector<std::string_view> block;
  bool in_header = true;
  std::vector<std::string> premasked;
  const auto flush = [&] {
    if (block.empty()) return;
    // A number that a reader of the tree sees across lines is masked before
    // any line is cleaned, since the cleaning (blank runs, trailing commas)
    // may glue it to what follows; it is masked again as the site's reader
    // joins the lines that stay.
    if (has_continuations(block)) {
      premasked.assign(block.begin(), block.end());
      mask_across_continuations(premasked);
      block.assign(premasked.begin(), premasked.end());
    }
    std::vector<std::string> out;
    const LineHead top = read_head(block.front());
    if (in_header) {
      out = scrub_header(block, names);
    } else if (top.starts_person()) {
      const bool alive = verdicts && person < verdicts->living.size() ? verdicts->living[person++] : is_living(block);
      if (alive) {
        const std::vector<std::string> tokens = text::split_ws(block.front());
        living.push_back(tokens.size() > 1 ? tokens[1] : std::string());
      }
      out = redact_block(block, mode, alive, names);
    } else {
      out = scrub_other(block, names);
    }
    mask_across_continuations(out);
    emit(std::move(out));
    block.clear();
  };
  for_each([&](std::string_view line) {
    const LineHead h = may_be_level_zero(line) ? read_head(line) : LineHead{};
    if (in_header ? h.starts_person() || h.starts_family() : h.ok && h.level == 0) {
      flush();
      in_header = false;
    }
    block.push_back(line);
  });
  flush();
  return living;
}

// Where in m.chars the digits that a masked number keeps begin: its last
// four as they read.
std::size_t kept_digits_from(const IdentityMatch& m) {
  std::size_t digits = 0;
  std::size_t k = m.chars.size();
  while (k > 0 && digits < 4) digits += m.chars[--k].folded;
  return k;
}

// The text with every identity number masked; codice fiscale codes too
// when asked.
std::string mask_found(std::string_view text, bool codice_fiscale) {
  std::string out(text);
  // Each round leaves fewer digits and letters in numbers, so the rounds end.
  for (;;) {
    std::vector<IdentityMatch> found = find_identity_numbers(out);
    if (!codice_fiscale) std::erase_if(found, [](const IdentityMatch& m) { return m.codice_fiscale; });
    if (found.empty()) return out;
    std::string next;
    next.reserve(out.size());
    std::size_t at = 0;
    for (const IdentityMatch& m : found) {
      next.append(out, at, m.begin - at);
      if (m.codice_fiscale) {
        next += kCodiceFiscaleMarker;
      } else {
        next += "XXX-XX-";
        const std::size_t first = kept_digits_from(m);
        for (std::size_t k = first; k < m.chars.size(); ++k) next.append(out, m.chars[k].offset, m.chars[k].size);
      }
      at = m.end;
    }
    next.append(out, at);
    out = std::move(next);
  }
}

}  // namespace

int LIVING_BIRTH_YEAR_CUTOFF() {
  static const int cutoff = [] {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900 - 100;
  }();
  return cutoff;
}

const Regex& SSN_FULL_RE() {
  static const Regex re(
      R"((?<![A-Za-z0-9])\d{3}[\-\s./\x{2010}-\x{2015}]*\d{2}[\-\s./\x{2010}-\x{2015}]*\d{4}(?![A-Za-z0-9]))",
      Regex::kIgnoreCase);
  return re;
}

const Regex& PATH_RE() {
  static const Regex re(R"(/Users/\S+|/opt/\S+|Desktop/family\S*|MirnVault/\S*|(?:research/)?digs/\S*)"
                        R"(|research/(?:sources|acts|vault|letters|digs|reports)/\S*|vault/claims\S*|DNA\s+\S+\.zip)"
                        // Windows: a drive or a server share, to the last folder on the line and the
                        // name after it, since folder names there often hold blanks.
                        R"(|(?<![A-Za-z0-9])[A-Za-z]:\\(?:[^\\\r\n]*\\)*\S*|\\\\[^\s\\]+\\(?:[^\\\r\n]*\\)*\S*)",
                        Regex::kIgnoreCase);
  return re;
}

const Regex& DNA_RE() {
  static const Regex re(R"(\b(?:AncestryDNA|23andMe|DNA\s+kit|DNA\s+zip|SNP|genotype|VCF|microarray)\b)",
                        Regex::kIgnoreCase);
  return re;
}

std::string mask_ssn(std::string_view text) { return mask_found(text, false); }

std::string mask_identity_numbers(std::string_view text) { return mask_found(text, true); }

int parse_year(std::string_view text) {
  int first = 0;
  scan_years(text, [&](int year) {
    first = year;
    return false;
  });
  return first;
}

bool is_living(const std::vector<std::string_view>& lines, int cutoff) {
  for (const std::string_view line : lines) {
    if (read_head(line).is(1, "DEAT")) return false;
  }
  auto it = std::find_if(lines.begin(), lines.end(), [](std::string_view l) { return read_head(l).is(1, "BIRT"); });
  if (it == lines.end()) return true;
  for (++it; it != lines.end(); ++it) {
    const LineHead h = read_head(*it);
    if (h.is(1, "BIRT")) continue;
    if (h.ok && h.level <= 1) return true;
    if (h.is(2, "DATE")) {
      // A range or an "after" date may reach the cut-off: the latest year counts.
      if (after_re().search(*it)) return true;
      const int year = latest_year(*it);
      return year == 0 || year >= cutoff;
    }
  }
  return true;
}

std::string scrub_note_line(std::string_view line) {
  if (note_drop_re().search(line)) return {};
  std::string s(line);
  if (const auto dig = dig_re().search(s)) {
    std::size_t cut = dig->start();
    // The blanks before the breadcrumb go with it.
    while (cut > 0) {
      std::size_t prev = cut - 1;
      while (prev > 0 && (static_cast<unsigned char>(s[prev]) & 0xC0) == 0x80) --prev;
      if (!text::is_space(text::char_at(s, prev).code_point)) break;
      cut = prev;
    }
    s.resize(cut);
  }
  if (may_hold_path(s)) s = PATH_RE().sub(s, "");
  s = mask_identity_numbers(s);
  s = blank_runs_re().sub(s, " ");
  s.erase(s.find_last_not_of(" ;,") + 1);
  if (s.empty() || empty_note_re().fullmatch(s)) return {};
  if (DNA_RE().search(s) && !relationship_re().search(s)) return {};
  return s;
}

std::vector<std::string> scrub_header(const std::vector<std::string_view>& lines, const LivingNames* names) {
  std::vector<std::string> out;
  // Started by a line about DNA data or a dropped note at level 0 or 1: it
  // goes on over notes and continuation lines up to the next line at level
  // 0 or 1. Deeper dropped notes take only their deeper lines.
  bool dna_skip = false;
  Skip skip;
  std::size_t drop_until = 0;  // continuation lines of a dropped level-0 unit
  bool submitter = false;      // inside a submitter's record, in public mode
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i < drop_until) continue;
    const std::string_view line = lines[i];
    const LineHead h = read_head(line);
    if (dna_skip) {
      const bool ends =
          h.ok && (h.level == 0 || (h.level == 1 && !tag_starts_with(h.tag, "NOTE") &&
                                    !contains_any_case(line, "CONT") && !contains_any_case(line, "CONC")));
      if (!ends) continue;
      dna_skip = false;
    }
    if (skip.active()) {
      if (!skip.ends_at(h)) continue;
      skip = {};
    }
    if (h.ok && h.level == 0) submitter = names != nullptr && h.tag_is("SUBM");
    if (contains(line, "DNA kit") || contains(line, "DNA zip") || contains(line, "AncestryDNA")) {
      dna_skip = true;
      continue;
    }
    if (submitter && h.ok && h.level > 0 && submitter_contact(h)) {
      skip.level = h.level;
      continue;
    }
    const std::size_t end = unit_end(lines, i);
    // Checked before the paths: a line marked so goes whole, with what it continues into.
    std::string joined;
    if (h.ok && marked_do_not_publish(unit_text(lines, i, end, h, joined))) {
      if (h.level == 0 && is_note_head(h)) {
        drop_unit(line, h, end, out, drop_until, skip);
      } else {
        out.push_back(std::to_string(h.level) + std::string(kPrivateNote));
        if (h.level > 0) skip.level = h.level;
      }
      continue;
    }
    if (!h.is(1, "FILE") && names_living(names, lines, i, end, h)) {
      drop_unit(line, h, end, out, drop_until, skip);
      continue;
    }
    if (h.is_note()) {
      std::string cleaned = scrub_note_line(line);
      if (!cleaned.empty()) {
        out.push_back(std::move(cleaned));
      } else if (h.level == 0) {
        out.push_back(head_only(line, h));
      } else if (tag_starts_with(h.tag, "NOTE")) {
        if (h.level <= 1) {
          dna_skip = true;
        } else {
          skip.level = h.level;
        }
      }
      continue;
    }
    if (!h.ok && marked_do_not_publish(line)) {
      out.push_back("1" + std::string(kPrivateNote));
      continue;
    }
    out.push_back(masked(line));
  }
  for (std::string& line : out) {
    if (read_head(line).is(1, "FILE")) line = "1 FILE family.ged";
  }
  return out;
}

std::vector<std::string> redact_block(const std::vector<std::string_view>& lines, std::string_view mode, bool living,
                                      const LivingNames* living_names) {
  const bool hide = living && mode == "public";
  const LivingNames* names = mode == "public" ? living_names : nullptr;
  std::vector<std::string> out;
  Skip skip;
  std::optional<std::uint64_t> own_name;  // set below a kept name of the person's own
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const LineHead h = read_head(line);
    if (skip.active()) {
      if (!skip.ends_at(h)) continue;
      skip = {};
    }
    if (own_name && h.ok && h.level <= *own_name) own_name.reset();
    if (hide && (!h.ok || h.level > 0)) {
      if (h.is(1, "NAME")) {
        out.emplace_back(kLivingName);
        skip.level = 1;
        continue;
      }
      // A line without a level says what no reader can place: it goes too.
      if (!h.ok || hidden_under_living(h)) {
        if (h.ok) skip.level = h.level;
        continue;
      }
    }
    if (h.ok && h.level > 0) {
      if (!hide && own_name_tag(h)) own_name = h.level;
      const std::size_t end = unit_end(lines, i);
      if (marked_note(lines, i, end, h) || (!own_name && names_living(names, lines, i, end, h))) {
        skip.level = h.level;
        continue;
      }
    } else if (!h.ok && names_living(names, lines, i, i + 1, h)) {
      continue;
    }
    if (h.is_note() && h.level > 0) {
      std::string cleaned = scrub_note_line(line);
      if (!cleaned.empty()) {
        out.push_back(std::move(cleaned));
      } else if (tag_starts_with(h.tag, "NOTE")) {
        skip.level = h.level;
      }
      continue;
    }
    out.push_back(masked(line));
  }
  return out;
}

Rewritten rewrite_gedcom(const std::vector<std::string_view>& lines, std::string_view mode) {
  Rewritten result;
  result.living = rewrite(
      [&](auto&& on_line) {
        for (const std::string_view line : lines) on_line(line);
      },
      mode,
      [&](std::vector<std::string> block) {
        for (std::string& line : block) result.lines.push_back(std::move(line));
      });
  return result;
}

Export export_gedcom_text(std::string_view raw, std::string_view mode) {
  if (const std::optional<std::string> why = unreadable_tree(raw)) throw InvalidValueError(*why);
  std::string repaired;
  std::string_view text = raw;
  if (!text::is_valid_utf8(raw)) {
    repaired = text::sanitize(raw);
    text = repaired;
  }
  Export result;
  // Masks make lines a little longer; a tree must not have to move once it has grown.
  result.body.reserve(text.size() + text.size() / 16 + 4096);
  bool first = true;
  result.living = rewrite([&](auto&& on_line) { for_each_line(text, on_line); }, mode,
                          [&](const std::vector<std::string>& block) {
                            for (const std::string& line : block) {
                              if (!first) result.body += '\n';
                              result.body += line;
                              first = false;
                            }
                          });
  result.body += '\n';
  result.body = ensure_chart_families(std::move(result.body));
  return result;
}

std::string ensure_chart_families(std::string text) {
  std::optional<std::string> first_person;
  std::optional<std::size_t> trailer;
  bool family = false;
  for_each_line(text, [&](std::string_view line) {
    const std::size_t start = static_cast<std::size_t>(line.data() - text.data());
    // Only level-0 lines count, and most lines say so in their first bytes.
    const std::size_t first = line.find_first_not_of(" \t");
    if (first != std::string_view::npos && line[first] >= '1' && line[first] <= '9') return;
    const LineHead h = read_head(line);
    if (h.ok && h.level == 0) {
      if (h.starts_family()) family = true;
      if (h.starts_person() && !first_person) first_person = text::strip(h.xref.substr(1, h.xref.size() - 2));
      if (h.xref.empty() && h.tag_is("TRLR") && h.value == line.size() && !trailer) trailer = start;
    }
  });
  if (family || !first_person) return text;
  const std::string stub = "0 @Fchart1@ FAM\n1 CHIL @" + *first_person +
                           "@\n1 NOTE Mirn chart stub — single person so far; add relatives via Approve\n";
  if (trailer) {
    text.insert(*trailer, stub);
    return text;
  }
  text = text::rstrip(text) + "\n" + stub + "0 TRLR\n";
  return text;
}

void mask_across_continuations(std::vector<std::string>& lines) {
  struct Edit {
    std::size_t line;
    std::size_t offset;
    std::size_t size;
  };
  std::vector<std::string_view> all = views(lines);
  for (std::size_t first = 0; first < lines.size();) {
    const std::size_t count = continuation_count(all, first);
    if (count == 0) {
      ++first;
      continue;
    }
    // Each round turns digits or letters into "X", so the rounds end.
    for (;;) {
      const Joined joined = join_continued(all, first, count);
      std::vector<Edit> edits;
      for (const IdentityMatch& m : find_identity_numbers(joined.text)) {
        if (!joined.crosses(m.begin, m.end)) continue;
        // A number keeps its last four digits; a codice fiscale nothing.
        const std::size_t marked = m.codice_fiscale ? m.chars.size() : kept_digits_from(m);
        for (std::size_t k = 0; k < marked; ++k) {
          const IdentityMatch::Char& c = m.chars[k];
          if (const Joined::Piece* piece = joined.piece_at(c.offset))
            edits.push_back({piece->line, piece->line_offset + (c.offset - piece->start), c.size});
        }
      }
      if (edits.empty()) break;
      std::sort(edits.begin(), edits.end(),
                [](const Edit& a, const Edit& b) { return a.line != b.line ? a.line < b.line : a.offset > b.offset; });
      for (const Edit& e : edits) lines[e.line].replace(e.offset, e.size, "X");
      for (std::size_t i = first; i <= first + count; ++i) all[i] = lines[i];
    }
    first += count + 1;
  }
}

}  // namespace mirn::share
