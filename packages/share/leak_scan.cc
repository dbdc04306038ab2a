/*
 * Scans a built share dist for privacy leaks before publishing: local and research paths,
 * AncestryDNA, dig breadcrumbs, full SSNs, codici fiscali and registry secret ids.
 * assert_dist_clean walks the dist depth first in sorted order and hands each file with a scanned
 * suffix to Scan, which checks it line by line and keeps at most kMaxLeakHits findings. GEDCOM
 * files are also checked with their continuation lines joined, so a number or id split across CONT
 * or CONC lines is still found. Any finding ends in one RuntimeError listing them all.
 */
#include "share/leak_scan.h"

#include <algorithm>
#include <array>
#include <optional>

#include "common/errors.h"
#include "common/text.h"
#include "share/gedcom_lines.h"
#include "share/reading.h"
#include "share/scrub.h"
#include "strip/patterns.h"

namespace mirn::share {
namespace {

// Each pattern is built once on first use; kRows holds only these getters.
const Regex& users_re() {
  static const Regex re("/Users/", Regex::kIgnoreCase);
  return re;
}
const Regex& opt_re() {
  static const Regex re("/opt/", Regex::kIgnoreCase);
  return re;
}
const Regex& dig_path_re() {
  static const Regex re("(?:research/)?digs/", Regex::kIgnoreCase);
  return re;
}
const Regex& research_layout_re() {
  static const Regex re("research/(?:sources|acts|vault|letters|digs|reports)/", Regex::kIgnoreCase);
  return re;
}
const Regex& vault_path_re() {
  static const Regex re("research/vault/", Regex::kIgnoreCase);
  return re;
}
const Regex& ancestry_dna_re() {
  static const Regex re(R"(\bAncestryDNA\b)", Regex::kIgnoreCase);
  return re;
}
const Regex& breadcrumb_re() {
  static const Regex re(R"(\bDigs?:\s)", Regex::kIgnoreCase);
  return re;
}

// kRows indices used by may_match and gedcom_line; the two number rows must stay last, at 7 and 8.
constexpr std::size_t kSsnRow = 7;
constexpr std::size_t kCodiceFiscaleRow = 8;

// Rows before kSsnRow are matched on each line by rows(); the two number rows get their own
// handling for GEDCOM lines.
constexpr std::array<ForbiddenRow, 9> kRows = {{
    {users_re, "absolute /Users/ path"},
    {opt_re, "absolute /opt/ path"},
    {dig_path_re, "research dig path"},
    {research_layout_re, "research/ layout path"},
    {vault_path_re, "vault path"},
    {ancestry_dna_re, "AncestryDNA"},
    {breadcrumb_re, "Dig(s): breadcrumb"},
    {SSN_FULL_RE, "full SSN (use last-4 only on site)"},
    {strip::CODICE_FISCALE_PATTERN, "codice fiscale"},
}};

// Which rows can match a line at all, judged by bytes that the patterns
// need: most lines of a tree hold no "/", no ":" and few digits.
struct LineTraits {
  bool slash = false;
  bool colon = false;
  bool non_ascii = false;
  bool dna = false;
  std::size_t digits = 0;

  explicit LineTraits(std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(line[i]);
      slash |= c == '/';
      colon |= c == ':';
      non_ascii |= c >= 0x80;
      digits += c >= '0' && c <= '9';
      // Any "dna" in any case sets dna, whatever surrounds it.
      if ((c | 0x20) == 'd' && i + 2 < line.size() && (line[i + 1] | 0x20) == 'n' && (line[i + 2] | 0x20) == 'a')
        dna = true;
    }
  }

  // A false answer skips the regex for that row. The cases follow kRows order, so a change to that
  // order needs the same change here. For rows 5, 7 and 8, any non-ASCII byte forces the search.
  bool may_match(std::size_t row) const {
    switch (row) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
        return slash;
      case 5:
        return dna || non_ascii;
      case 6:
        return colon;
      case kSsnRow:
        return digits >= 9 || non_ascii;
      default:
        return digits >= 7 || non_ascii;
    }
  }
};

// The path relative to the dist, joined with "/", as it appears in hit messages.
std::string relative_text(const std::vector<std::string>& parts) { return text::join(parts, "/"); }

// The suffix compares without regard to case, so "tree.GED" counts as GEDCOM.
bool is_gedcom_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && text::lower(name.substr(dot)) == ".ged";
}

class Scan {
 public:
  // Each id's compact_reading is computed once here; empty ids are skipped in every check.
  explicit Scan(const std::vector<std::string>& ids) : ids_(ids) {
    for (const std::string& id : ids) compact_ids_.push_back(id.empty() ? std::string() : compact_reading(id));
  }

  // Once full, every loop stops and hit adds nothing more.
  bool full() const { return hits_.size() >= kMaxLeakHits; }
  const std::vector<std::string>& hits() const { return hits_; }
  // Lines are read as they come, never held: a site's tree can be large.
  // A GEDCOM file is read as its readers read it: each line with the
  // continuation lines that they join to it, in the reading of reading.h.
  void file(const std::string& rel, std::string_view content, bool gedcom) {
    LineReader lines(content);
    std::size_t group_end = 0;  // the first line after the current head's continuation lines
    std::vector<std::string_view> group;
    // index is 0-based; hit shows it as L(index+1).
    for (std::size_t index = 0; lines.more() && !full(); ++index) {
      const std::string_view text = lines.take();
      group.clear();
      // A group is built only at a head. Lines inside the current group are still scanned on their
      // own but with an empty group, so a crossing match is reported once, on the group's first
      // line.
      if (gedcom && index >= group_end) {
        // The head and the continuation lines right after it.
        group.push_back(text);
        // The peek spares read_head of the current line when the next line cannot continue it.
        const bool maybe = lines.more() && may_continue(lines.peek());
        const LineHead top = maybe ? read_head(text) : LineHead{};
        // A copy of the reader looks ahead without consuming, so each continuation line is still
        // taken and scanned on later turns.
        for (LineReader ahead = lines; top.ok && ahead.more();) {
          const std::string_view next = ahead.take();
          if (!may_continue(next)) break;
          const LineHead h = read_head(next);
          if (!h.is_continuation() || h.level <= top.level) break;
          group.push_back(next);
        }
        // For example, a head at index 4 with two continuation lines gives group_end 7.
        group_end = index + group.size();
      }
      if (gedcom) {
        gedcom_line(rel, index, text, group);
      } else {
        plain_line(rel, index, text);
      }
    }
  }

 private:
  // The lines of a text one by one (boundaries as Python's splitlines).
  class LineReader {
   public:
    explicit LineReader(std::string_view text) : text_(text) {}
    bool more() const { return pos_ < text_.size(); }
    // The next line, without taking it.
    std::string_view peek() {
      // The boundary is found once per line and cached in end_ and next_ until take moves on.
      if (next_ == std::string_view::npos) {
        const text::LineBoundary b = text::find_line_boundary(text_, pos_);
        end_ = b.pos == std::string_view::npos ? text_.size() : b.pos;
        next_ = b.pos == std::string_view::npos ? text_.size() : b.pos + b.size;
      }
      return text_.substr(pos_, end_ - pos_);
    }
    std::string_view take() {
      const std::string_view line = peek();
      pos_ = next_;
      next_ = std::string_view::npos;
      return line;
    }

   private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::size_t next_ = std::string_view::npos;  // where the line after the peeked one starts
  };

  void hit(const std::string& rel, std::size_t index, std::string_view what) {
    // A hit reads, for example, "tree.ged:L12: vault path: …".
    if (!full()) hits_.push_back(rel + ":L" + std::to_string(index + 1) + ": " + std::string(what));
  }
  void row_hit(const std::string& rel, std::size_t index, std::size_t row, std::string_view text) {
    // Only the first 120 characters of the line go into the message.
    hit(rel, index, std::string(kRows[row].label) + ": " + text::prefix(text, 120));
  }

  // Rows [0, end) on the line as it stands.
  void rows(const std::string& rel, std::size_t index, std::string_view text, std::size_t end) {
    const LineTraits traits(text);
    for (std::size_t row = 0; row < end && !full(); ++row) {
      if (traits.may_match(row) && kRows[row].pattern().search(text)) row_hit(rel, index, row, text);
    }
  }

  void plain_line(const std::string& rel, std::size_t index, std::string_view text) {
    rows(rel, index, text, kRows.size());
    for (const std::string& id : ids_) {
      if (full()) break;
      // Plain files match the raw ids as bytes; a line gets at most one id hit.
      if (!id.empty() && text.find(id) != std::string_view::npos) {
        hit(rel, index, "secret_id leak: " + id);
        break;
      }
    }
  }

  // A number or a secret id that a reader only sees once it joins the line
  // with its continuation lines counts as standing on the first of them.
  void gedcom_line(const std::string& rel, std::size_t index, std::string_view text,
                   const std::vector<std::string_view>& group) {
    // Rows 0 to 6 are matched on the line alone; the number rows follow with the group in view.
    rows(rel, index, text, kSsnRow);
    bool number = false;
    bool codice = false;
    // Each match sets the flag of its kind, so a line gets at most one hit per kind.
    for (const IdentityMatch& m : find_identity_numbers(text)) (m.codice_fiscale ? codice : number) = true;
    std::optional<Joined> joined;
    if (group.size() > 1) {
      joined = join_continued(group, 0, group.size() - 1);
      for (const IdentityMatch& m : find_identity_numbers(joined->text)) {
        // In the joined text, only numbers that cross lines count; a number within one line is
        // found when that line itself is scanned.
        if (joined->crosses(m.begin, m.end)) (m.codice_fiscale ? codice : number) = true;
      }
    }
    if (number) row_hit(rel, index, kSsnRow, text);
    if (codice) row_hit(rel, index, kCodiceFiscaleRow, text);
    if (ids_.empty() || full()) return;
    // For GEDCOM lines, ids are compared in their compact_reading form.
    const std::string compact = compact_reading(text);
    std::optional<std::string> compact_joined;
    std::vector<std::string> compact_lines;
    if (joined) {
      compact_joined = compact_reading(joined->text);
      for (const std::string_view line : group) compact_lines.push_back(compact_reading(line));
    }
    for (std::size_t k = 0; k < ids_.size(); ++k) {
      const std::string& id = compact_ids_[k];
      if (id.empty()) continue;
      const auto within = [&](const std::string& s) { return s.find(id) != std::string::npos; };
      // A match in the joined text counts only when no single line of the group holds the id, so
      // an id lying wholly on a continuation line is reported on that line alone.
      const bool crossing =
          compact_joined && within(*compact_joined) && std::none_of(compact_lines.begin(), compact_lines.end(), within);
      if (within(compact) || crossing) {
        hit(rel, index, "secret_id leak: " + ids_[k]);
        break;
      }
    }
  }

  const std::vector<std::string>& ids_;
  std::vector<std::string> compact_ids_;
  std::vector<std::string> hits_;
};

}  // namespace

std::span<const ForbiddenRow> ASSERT_FORBIDDEN() { return kRows; }

bool is_scanned_name(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string suffix = text::lower(file_name.substr(dot));
  for (const std::string_view s : {".md", ".ged", ".htm", ".html", ".svg", ".txt", ".json"}) {
    if (suffix == s) return true;
  }
  return false;
}

void assert_dist_clean(fs::Env& env, const fs::Path& dist_dir, const std::vector<std::string>& registry_secret_ids) {
  // A missing dist fails with InvalidValueError before any scan.
  if (!env.is_directory(dist_dir)) throw InvalidValueError("share dist not found: " + dist_dir.string());
  Scan scan(registry_secret_ids);
  // Depth first over names in sorted order: paths come sorted by component,
  // so "a/b" comes before "a-c".
  struct Level {
    std::vector<std::string> parts;
    std::vector<std::string> names;
    std::size_t next = 0;
  };
  // The stack stands in for recursion: a folder pushes a new level, so its content comes before
  // its next sibling.
  std::vector<Level> stack;
  const auto open = [&](std::vector<std::string> parts) {
    fs::Path dir = dist_dir;
    for (const std::string& p : parts) dir /= p;
    std::vector<std::string> names = env.list_dir(dir);
    std::sort(names.begin(), names.end());
    stack.push_back({std::move(parts), std::move(names), 0});
  };
  open({});
  while (!stack.empty() && !scan.full()) {
    Level& level = stack.back();
    if (level.next == level.names.size()) {
      stack.pop_back();
      continue;
    }
    std::vector<std::string> parts = level.parts;
    parts.push_back(level.names[level.next++]);
    fs::Path path = dist_dir;
    for (const std::string& p : parts) path /= p;
    // The entry is stated without following links, so only real folders are walked.
    const fs::FileStat own = env.stat(path, false);
    if (own.type == fs::FileType::kDirectory) {
      open(std::move(parts));
      continue;
    }
    // Only files are gated by suffix; folders of any name are entered above.
    if (!is_scanned_name(parts.back())) continue;
    // A link is read where it leads; a folder it leads to is not walked.
    const fs::FileStat st = own.type == fs::FileType::kSymlink ? env.stat(path) : own;
    if (st.type == fs::FileType::kDirectory) continue;
    // Any other type fails the whole scan; kNone passes its stat error code on, and other types
    // pass 0.
    if (st.type != fs::FileType::kRegular) {
      throw IoError("cannot read " + path.string() + ": not a regular file",
                    st.type == fs::FileType::kNone ? st.error : 0);
    }
    const std::string bytes = env.read_file(path);
    const bool gedcom = is_gedcom_name(parts.back());
    // Text that is not valid UTF-8 is scanned in its text::sanitize form.
    if (text::is_valid_utf8(bytes)) {
      scan.file(relative_text(parts), bytes, gedcom);
    } else {
      scan.file(relative_text(parts), text::sanitize(bytes), gedcom);
    }
  }
  // A clean dist returns normally; otherwise every kept hit goes into one RuntimeError message.
  if (scan.hits().empty()) return;
  std::string message = "Share dist privacy assert FAILED — build blocked:";
  for (const std::string& h : scan.hits()) message += "\n  " + h;
  throw RuntimeError(message);
}

}  // namespace mirn::share
