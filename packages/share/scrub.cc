#include "share/scrub.h"

#include <algorithm>
#include <ctime>
#include <optional>

#include "common/text.h"
#include "share/gedcom_lines.h"
#include "strip/patterns.h"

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

// Every path that PATH_RE finds holds a "/" or a "."; most lines hold neither.
bool may_hold_path(std::string_view line) { return line.find_first_of("/.") != std::string_view::npos; }

// A full number holds at least seven digits (a codice fiscale), and a digit
// outside ASCII can only stand in a line with non-ASCII bytes.
bool may_hold_number(std::string_view line) {
  std::size_t digits = 0;
  for (const char c : line) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
    digits += c >= '0' && c <= '9';
  }
  return digits >= 7;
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

bool is_record_start(const LineHead& h) {
  return h.ok && h.level == 0 && !h.xref.empty() && (h.tag == "INDI" || h.tag == "FAM");
}
bool is_person_start(const LineHead& h) { return h.ok && h.level == 0 && !h.xref.empty() && h.tag == "INDI"; }

// Other records: families, sources, shared notes, submitters, the trailer.
std::vector<std::string> scrub_other(const std::vector<std::string_view>& lines) {
  std::vector<std::string> out;
  Skip skip;
  for (const std::string_view line : lines) {
    const LineHead h = read_head(line);
    if (skip.active()) {
      if (!skip.ends_at(h)) continue;
      skip = {};
    }
    if (h.is_note()) {
      std::string cleaned = scrub_note_line(line);
      if (!cleaned.empty()) {
        out.push_back(std::move(cleaned));
      } else if (h.level == 0) {
        // A shared note's record line stays, so that what points at it still finds it.
        out.push_back(head_only(line, h));
      } else if (h.tag.starts_with("NOTE")) {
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

// Applies the scrub to the text's records as they come, so that a large
// tree is never held as lines: the header, then each record, masked across
// continuations, handed to `emit`.
template <class Source, class Emit>
std::vector<std::string> rewrite(Source&& for_each, std::string_view mode, Emit&& emit) {
  std::vector<std::string> living;
  std::vector<std::string_view> block;
  bool in_header = true;
  const auto flush = [&] {
    if (block.empty()) return;
    std::vector<std::string> out;
    if (in_header) {
      out = scrub_header(block);
    } else if (is_person_start(read_head(block.front()))) {
      const bool alive = is_living(block);
      if (alive) {
        const std::vector<std::string> tokens = text::split_ws(block.front());
        living.push_back(tokens.size() > 1 ? tokens[1] : std::string());
      }
      out = redact_block(block, mode, alive);
    } else {
      out = scrub_other(block);
    }
    mask_across_continuations(out);
    emit(std::move(out));
    block.clear();
  };
  for_each([&](std::string_view line) {
    const LineHead h = read_head(line);
    if (in_header ? is_record_start(h) : h.ok && h.level == 0) {
      flush();
      in_header = false;
    }
    block.push_back(line);
  });
  flush();
  return living;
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
                        R"(|research/(?:sources|acts|vault|letters|digs|reports)/\S*|vault/claims\S*|DNA\s+\S+\.zip)",
                        Regex::kIgnoreCase);
  return re;
}

const Regex& DNA_RE() {
  static const Regex re(R"(\b(?:AncestryDNA|23andMe|DNA\s+kit|DNA\s+zip|SNP|genotype|VCF|microarray)\b)",
                        Regex::kIgnoreCase);
  return re;
}

std::string mask_ssn(std::string_view text) {
  std::string out(text);
  // A run of more than nine non-ASCII digits can leave a further full
  // number behind the first mask; every pass removes digits, so this ends.
  while (SSN_FULL_RE().search(out)) {
    out = SSN_FULL_RE().sub(out, [](const Regex::Match& m) {
      std::u32string digits;
      for (const char32_t c : text::decode(m.group())) {
        if (text::is_decimal(c)) digits += c;
      }
      return "XXX-XX-" + text::encode(std::u32string_view(digits).substr(digits.size() - 4));
    });
  }
  return out;
}

std::string mask_identity_numbers(std::string_view text) {
  if (!may_hold_number(text)) return std::string(text);
  std::string out = mask_ssn(text);
  if (strip::CODICE_FISCALE_PATTERN().search(out)) out = strip::CODICE_FISCALE_PATTERN().sub(out, kCodiceFiscaleMarker);
  return out;
}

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

std::vector<std::string> scrub_header(const std::vector<std::string_view>& lines) {
  std::vector<std::string> out;
  // Started by a line about DNA data or a dropped note at level 0 or 1: it
  // goes on over notes and continuation lines up to the next line at level
  // 0 or 1. Deeper dropped notes take only their deeper lines.
  bool dna_skip = false;
  Skip skip;
  for (const std::string_view line : lines) {
    const LineHead h = read_head(line);
    if (dna_skip) {
      const bool ends = h.ok && (h.level == 0 || (h.level == 1 && !h.tag.starts_with("NOTE") &&
                                                  !contains(line, "CONT") && !contains(line, "CONC")));
      if (!ends) continue;
      dna_skip = false;
    }
    if (skip.active()) {
      if (!skip.ends_at(h)) continue;
      skip = {};
    }
    if (contains(line, "DNA kit") || contains(line, "DNA zip") || contains(line, "AncestryDNA")) {
      dna_skip = true;
      continue;
    }
    if (h.is_note()) {
      std::string cleaned = scrub_note_line(line);
      if (!cleaned.empty()) {
        out.push_back(std::move(cleaned));
      } else if (h.level == 0) {
        out.push_back(head_only(line, h));
      } else if (h.tag.starts_with("NOTE")) {
        if (h.level <= 1) {
          dna_skip = true;
        } else {
          skip.level = h.level;
        }
      }
      continue;
    }
    // Checked before the paths: a line marked so goes whole, with what it continues into.
    if (contains(line, "Do not publish")) {
      out.push_back((h.ok ? std::to_string(h.level) : std::string("1")) + std::string(kPrivateNote));
      if (h.ok && h.level > 0) skip.level = h.level;
      continue;
    }
    out.push_back(masked(line));
  }
  for (std::string& line : out) {
    if (read_head(line).is(1, "FILE")) line = "1 FILE family.ged";
  }
  return out;
}

std::vector<std::string> redact_block(const std::vector<std::string_view>& lines, std::string_view mode, bool living) {
  const bool hide = living && mode == "public";
  std::vector<std::string> out;
  Skip skip;
  for (const std::string_view line : lines) {
    const LineHead h = read_head(line);
    if (skip.active()) {
      if (!skip.ends_at(h)) continue;
      skip = {};
    }
    if (hide && h.ok && h.level > 0) {
      // The name with every piece of it, the birth and baptism with their
      // dates and places, notes, and ways to reach the person.
      if (h.is(1, "NAME")) {
        out.emplace_back(kLivingName);
        skip.level = 1;
        continue;
      }
      if (h.is(2, "GIVN") || h.is(2, "SURN") || h.is(2, "NICK")) continue;
      if (h.is(1, "BIRT") || h.is(1, "CHR") || h.is(1, "BAPM")) {
        skip.level = 1;
        continue;
      }
      for (const std::string_view tag : {"NOTE", "ADDR", "PHON", "EMAIL", "FAX", "WWW"}) {
        if (h.tag.starts_with(tag)) skip.level = h.level;
      }
      if (skip.active()) continue;
    }
    if (h.is_note() && h.level > 0) {
      std::string cleaned = scrub_note_line(line);
      if (!cleaned.empty()) {
        out.push_back(std::move(cleaned));
      } else if (h.tag.starts_with("NOTE")) {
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
      if (!h.xref.empty() && h.tag == "FAM") family = true;
      if (!h.xref.empty() && h.tag == "INDI" && !first_person)
        first_person = text::strip(h.xref.substr(1, h.xref.size() - 2));
      if (h.xref.empty() && h.tag == "TRLR" && h.value == line.size() && !trailer) trailer = start;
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
      if (!may_hold_number(joined.text)) break;
      std::vector<Edit> edits;
      const auto mark = [&](const Regex::Match& m, std::size_t limit, bool digits_only) {
        std::size_t taken = 0;
        for (std::size_t i = m.start(); i < m.end() && taken < limit;) {
          const text::Char c = text::char_at(joined.text, i);
          const Joined::Piece* piece = joined.piece_at(i);
          if (piece != nullptr && (!digits_only || text::is_decimal(c.code_point))) {
            edits.push_back({piece->line, piece->line_offset + (i - piece->start), c.size});
            ++taken;
          }
          i += c.size;
        }
      };
      for (const Regex::Match& m : SSN_FULL_RE().find_all(joined.text)) {
        if (joined.crosses(m.start(), m.end())) mark(m, 5, true);
      }
      for (const Regex::Match& m : strip::CODICE_FISCALE_PATTERN().find_all(joined.text)) {
        if (joined.crosses(m.start(), m.end())) mark(m, 16, false);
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
