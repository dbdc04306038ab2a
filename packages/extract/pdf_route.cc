/*
 * Sorts a PDF into a text route, a scanned route, or unknown, by counting syntax signals rather
 * than rendering it. route_pdf checks that the path is a non-empty regular file whose head starts
 * with %PDF. It then gets a syntax view either from the dlopen'd PDF module, which decodes content
 * streams, or from the raw head with stream data cut out. route_pdf_syntax counts page objects,
 * text operators, image subtypes, XObject names and Do operators with PdfScan. It also harvests
 * string literals through harvest and accept_literal, then picks a route through an ordered list
 * of rules.
 */
#include "extract/pdf_route.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "common/errors.h"
#include "common/fs.h"
#include "common/module.h"
#include "common/text.h"
#include "extract/pdf_module.h"

namespace mirn::extract {
namespace {

using Path = std::filesystem::path;

bool is_word(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool is_ws(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Counts the signals in one pass per signal; every scan is linear.
class PdfScan {
 public:
  // Holds only a view, so the bytes must outlive the scan.
  explicit PdfScan(std::string_view b) : b_(b) {}

  bool word_at(std::size_t i) const { return i < b_.size() && is_word(static_cast<unsigned char>(b_[i])); }
  bool at(std::size_t i, std::string_view s) const { return b_.substr(i, s.size()) == s; }
  std::size_t skip_ws(std::size_t i) const {
    while (i < b_.size() && is_ws(static_cast<unsigned char>(b_[i]))) ++i;
    return i;
  }

  // `key`, optional whitespace, `value`, not followed by a word byte.
  long long key_value(std::string_view key, std::string_view value) const {
    long long n = 0;
    // After a match, the search resumes past the value; otherwise it resumes just past the key.
    // "/Type/Page" counts but "/Type /Pages" does not, because "s" is a word byte.
    for (std::size_t i = b_.find(key); i != std::string_view::npos; i = b_.find(key, i)) {
      const std::size_t v = skip_ws(i + key.size());
      if (at(v, value) && !word_at(v + value.size())) {
        ++n;
        i = v + value.size();
      } else {
        i += key.size();
      }
    }
    return n;
  }

  // The largest N of `/Count`, whitespace, digits.
  std::optional<long long> largest_count() const {
    std::optional<long long> best;
    constexpr std::string_view kCount = "/Count";
    for (std::size_t i = b_.find(kCount); i != std::string_view::npos; i = b_.find(kCount, i)) {
      std::size_t j = i + kCount.size();
      const std::size_t digits = skip_ws(j);
      // At least one whitespace byte must separate /Count from the digits: "/Count 12" reads 12,
      // while "/Count12" is passed over.
      if (digits == j || digits >= b_.size() || b_[digits] < '0' || b_[digits] > '9') {
        i = j;
        continue;
      }
      long long value = 0;
      for (j = digits; j < b_.size() && b_[j] >= '0' && b_[j] <= '9'; ++j) {
        // Saturates at the long long maximum instead of overflowing on a long digit run; the
        // remaining digits are still consumed.
        if (value > (std::numeric_limits<long long>::max() - 9) / 10) {
          value = std::numeric_limits<long long>::max();
        } else {
          value = value * 10 + (b_[j] - '0');
        }
      }
      if (!best || value > *best) best = value;
      i = j;
    }
    return best;
  }

  // Tj, TJ and BT as whole tokens.
  long long text_ops() const {
    long long n = 0;
    for (std::size_t i = 0; i + 1 < b_.size(); ++i) {
      const char a = b_[i];
      const char c = b_[i + 1];
      if (!((a == 'T' && (c == 'j' || c == 'J')) || (a == 'B' && c == 'T'))) continue;
      // A word byte on either side rejects the pair, so "aTj" or "BTX" does not count. On a hit,
      // the operator's second byte is skipped as well.
      if ((i > 0 && word_at(i - 1)) || word_at(i + 2)) continue;
      ++n;
      ++i;
    }
    return n;
  }

  // /XObject not followed by a word byte.
  long long xobjects() const {
    long long n = 0;
    constexpr std::string_view kX = "/XObject";
    for (std::size_t i = b_.find(kX); i != std::string_view::npos; i = b_.find(kX, i)) {
      if (!word_at(i + kX.size())) ++n;
      i += kX.size();
    }
    return n;
  }

  // "/" name, whitespace, "Do" not followed by a word byte.
  long long do_ops() const {
    long long n = 0;
    for (std::size_t i = b_.find('/'); i != std::string_view::npos; i = b_.find('/', i)) {
      std::size_t j = i + 1;
      while (word_at(j)) ++j;
      const std::size_t k = skip_ws(j);
      // Needs a non-empty name and at least one whitespace byte before Do. "/Im0 Do" counts, but
      // "/Im0Do" does not, because the name scan swallows the "Do".
      if (j > i + 1 && k > j && at(k, "Do") && !word_at(k + 2)) {
        ++n;
        i = k + 2;
      } else {
        i += 1;
      }
    }
    return n;
  }

 private:
  std::string_view b_;
};

// A literal's bytes with its escapes resolved.
std::string unescape(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c != '\\' || i + 1 == body.size()) {
      out += c;
      continue;
    }
    const char e = body[++i];
    switch (e) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      default:
        if (e >= '0' && e <= '7') {
          unsigned value = static_cast<unsigned>(e - '0');
          for (int k = 0; k < 2 && i + 1 < body.size() && body[i + 1] >= '0' && body[i + 1] <= '7'; ++k) {
            value = value * 8 + static_cast<unsigned>(body[++i] - '0');
          }
          out += static_cast<char>(value % 256);
        } else {
          out += e;  // \( \) \\ and any other byte stand for themselves
        }
    }
  }
  return out;
}

std::u32string latin1(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  for (const char c : bytes) out += static_cast<char32_t>(static_cast<unsigned char>(c));
  return out;
}

bool printable(char32_t c) { return c == '\n' || c == '\r' || c == '\t' || text::is_printable(c); }

struct Harvest {
  long long chars = 0;
  std::string preview;
};

// The accepted literal, collapsed, or empty when it is skipped.
std::u32string accept_literal(std::string_view body) {
  // Bodies shorter than two bytes are dropped.
  if (body.size() < 2) return {};
  const std::string raw = unescape(body);
  // Bytes that are not valid UTF-8 are read as Latin-1, one code point per byte, so decoding
  // cannot fail.
  const std::u32string chars = text::is_valid_utf8(raw) ? text::decode(raw) : latin1(raw);
  if (chars.empty()) return {};
  std::size_t shown = 0;
  std::size_t letters = 0;
  for (const char32_t c : chars) {
    shown += printable(c) ? 1 : 0;
    letters += text::is_alpha(c) ? 1 : 0;
  }
  // At least 70% of the characters must be printable, and a piece shorter than eight characters
  // needs two letters. "(12)" is dropped, while "(ab)" is kept.
  if (shown * 10 < chars.size() * 7) return {};
  if (letters < 2 && chars.size() < 8) return {};
  std::u32string collapsed;
  bool pending_space = false;
  for (const char32_t c : chars) {
    if (text::is_space(c)) {
      // A space run becomes one blank only when a non-space follows, so leading and trailing runs
      // vanish: "  a  b " gives "a b".
      pending_space = !collapsed.empty();
      continue;
    }
    if (pending_space) collapsed += U' ';
    pending_space = false;
    collapsed += c;
  }
  return collapsed;
}

Harvest harvest(std::string_view b, long long cap) {
  Harvest h;
  std::u32string preview;
  long long kept = 0;
  std::size_t i = b.find('(');
  while (i != std::string_view::npos) {
    // Items: a backslash and any byte but a line feed, or a byte that is
    // neither a backslash nor a parenthesis.
    std::size_t j = i + 1;
    // Parentheses are not balanced. An inner "(" ends the scan, that candidate fails, and the
    // search restarts at the inner one. A backslash before a line feed also ends it.
    while (j < b.size()) {
      const char c = b[j];
      if (c == '\\') {
        if (j + 1 >= b.size() || b[j + 1] == '\n') break;
        j += 2;
      } else if (c == '(' || c == ')') {
        break;
      } else {
        ++j;
      }
    }
    if (j < b.size() && b[j] == ')') {
      const std::u32string piece = accept_literal(b.substr(i + 1, j - i - 1));
      if (!piece.empty()) {
        h.chars += static_cast<long long>(piece.size());
        // Every accepted piece counts toward chars, but only pieces starting before the cap reach
        // the preview, so the last one can overshoot; the cut below trims it.
        if (kept < cap) {
          if (!preview.empty()) preview += U' ';
          preview += piece;
          kept += static_cast<long long>(piece.size());
        }
      }
      i = b.find('(', j + 1);
    } else {
      // Every "(" before the stop is escaped and would stop at the same place.
      i = j < b.size() ? b.find('(', j) : std::string_view::npos;
    }
  }
  if (cap <= 0) return h;
  if (static_cast<long long>(preview.size()) > cap) {
    // Cut to cap - 1 characters plus an ellipsis, so the preview holds exactly cap characters: cap
    // 5 and "abcdefg" give "abcd…".
    preview.resize(static_cast<std::size_t>(cap - 1));
    preview += U'\u2026';
  }
  h.preview = text::encode(preview);
  return h;
}

PdfRouteResult unknown(std::string reason) {
  PdfRouteResult r;
  r.route = "unknown";
  r.reason = std::move(reason);
  return r;
}

std::string n(long long v) { return std::to_string(v); }

// The module's view of the file, or nullopt when it cannot be had.
std::optional<std::string> module_view(const Path& path) {
  // Looked up once per process. A missing module or an ABI other than MIRN_PDF_ABI leaves it null
  // for good, and every call then falls back to the raw head.
  static const MirnPdfApi* api = []() -> const MirnPdfApi* {
    auto entry = reinterpret_cast<MirnPdfEntry>(module::symbol(MIRN_PDF_MODULE_FILE, MIRN_PDF_ENTRY, nullptr));
    const MirnPdfApi* found = entry ? entry() : nullptr;
    return found && found->abi == MIRN_PDF_ABI ? found : nullptr;
  }();
  if (!api) return std::nullopt;
  std::string view;
  // A capture-less lambda converts to the plain function pointer; the context is the string being
  // filled.
  const MirnPdfSink sink = [](void* context, const char* data, std::size_t size) {
    static_cast<std::string*>(context)->append(data, size);
  };
  // Any status other than OK, such as a file the library cannot open, also falls back to the raw
  // head.
  if (api->view(path.c_str(), PDF_SCAN_LIMIT, sink, &view) != MIRN_PDF_OK) return std::nullopt;
  return view;
}

}  // namespace

Json PdfRouteResult::to_json() const {
  Json out = Json::object();
  out["route"] = route;
  out["reason"] = reason;
  out["text_preview"] = text_preview;
  out["char_estimate"] = char_estimate;
  out["page_estimate"] = page_estimate ? Json(*page_estimate) : Json(nullptr);
  return out;
}

// Drops each "stream" keyword through its "endstream", data included. "stream" must be a whole
// word, which also skips the one inside "endstream". With no closing "endstream", everything from
// the keyword on is dropped.
std::string without_stream_data(std::string_view b) {
  std::string out;
  out.reserve(b.size());
  const PdfScan scan(b);
  std::size_t from = 0;
  constexpr std::string_view kStream = "stream";
  constexpr std::string_view kEnd = "endstream";
  for (std::size_t i = b.find(kStream); i != std::string_view::npos; i = b.find(kStream, i)) {
    if ((i > 0 && scan.word_at(i - 1)) || scan.word_at(i + kStream.size())) {
      i += kStream.size();
      continue;
    }
    out.append(b.substr(from, i - from));
    const std::size_t end = b.find(kEnd, i + kStream.size());
    if (end == std::string_view::npos) return out;
    from = end + kEnd.size();
    i = from;
  }
  out.append(b.substr(from));
  return out;
}

PdfRouteResult route_pdf_syntax(std::string_view bytes, long long max_preview_chars) {
  const PdfScan scan(bytes);
  PdfRouteResult r;
  // Counted /Type /Page objects win; only when there are none does the largest /Count stand in.
  // With neither, the estimate stays empty.
  if (const long long pages = scan.key_value("/Type", "/Page"); pages > 0) {
    r.page_estimate = pages;
  } else {
    r.page_estimate = scan.largest_count();
  }
  const long long t = scan.text_ops();
  const long long s = scan.key_value("/Subtype", "/Image");
  const long long xobj = scan.xobjects();
  const long long dos = scan.do_ops();
  // Image marks are the image subtypes, plus one when both XObject names and Do operators appear,
  // plus at most 3 for Do. Example: 1 image subtype, 2 /XObject and 5 Do give 1 + 1 + 3 = 5.
  const long long i = s + (xobj > 0 && dos > 0 ? 1 : 0) + std::min<long long>(dos, 3);
  Harvest h = harvest(bytes, max_preview_chars);
  const long long c = h.chars;
  r.char_estimate = c;
  // The rules are tried in order, so strong text wins over images. Text routes keep the preview,
  // scanned ones drop it, and the last ambiguous branch keeps it only when some characters were
  // found.
  if (c >= PDF_TEXT_THRESHOLD && t > 0) {
    r.route = "text";
    r.reason = "extractable_text chars=" + n(c) + " text_ops=" + n(t) + " image_marks=" + n(i);
    r.text_preview = std::move(h.preview);
  } else if (c >= PDF_WEAK_TEXT_THRESHOLD && t >= 2 && i == 0) {
    r.route = "text";
    r.reason = "text_ops_without_images chars=" + n(c) + " text_ops=" + n(t);
    r.text_preview = std::move(h.preview);
  } else if (i >= PDF_IMAGE_MARK_THRESHOLD && c < PDF_TEXT_THRESHOLD) {
    r.route = "scanned";
    r.reason = "image_dominant image_marks=" + n(i) + " chars=" + n(c) + " text_ops=" + n(t);
  } else if (s >= 1 && t == 0) {
    r.route = "scanned";
    r.reason = "image_xobject_no_text image_subtypes=" + n(s);
  } else if (t == 0 && i == 0 && c == 0) {
    r.route = "unknown";
    r.reason = "no_text_or_image_signals";
  } else if (i >= PDF_IMAGE_MARK_THRESHOLD) {
    r.route = "scanned";
    r.reason = "ambiguous_prefer_htr image_marks=" + n(i) + " chars=" + n(c) + " text_ops=" + n(t);
  } else {
    r.route = "unknown";
    r.reason = "ambiguous chars=" + n(c) + " text_ops=" + n(t) + " image_marks=" + n(i);
    if (c > 0) r.text_preview = std::move(h.preview);
  }
  return r;
}

PdfRouteResult route_pdf(fs::Env& env, const Path& path, long long max_preview_chars) {
  const fs::FileStat st = env.stat(path);
  if (st.type == fs::FileType::kNone) {
    // A missing path, or one through a non-directory, is reported like a non-file; other stat
    // errors carry their message.
    if (st.error == ENOENT || st.error == ENOTDIR) return unknown("not_a_file");
    return unknown("stat_failed:" + std::string(std::strerror(st.error)));
  }
  if (st.type != fs::FileType::kRegular) return unknown("not_a_file");
  if (st.size == 0) return unknown("empty_file");
  std::string prefix;
  try {
    prefix = env.read_head(path, PDF_SCAN_LIMIT);
  } catch (const Error& e) {
    return unknown("read_failed:" + std::string(e.what()));
  }
  std::string_view header = std::string_view(prefix).substr(0, PDF_HEADER_WINDOW);
  while (!header.empty() && is_ws(static_cast<unsigned char>(header.front()))) header.remove_prefix(1);
  if (!header.starts_with("%PDF")) return unknown("not_pdf_header");
  // The module view is preferred because it decodes content streams. Both it and the fallback see
  // at most PDF_SCAN_LIMIT bytes.
  if (std::optional<std::string> view = module_view(path)) return route_pdf_syntax(*view, max_preview_chars);
  return route_pdf_syntax(without_stream_data(prefix), max_preview_chars);
}

}  // namespace mirn::extract
