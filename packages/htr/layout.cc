/*
 * Reads PAGE or ALTO layout XML in one streaming expat pass and turns it into regions, lines and a
 * transcript. Parser owns the expat handle and forwards start, end and character events to a
 * Collector. The Collector records TextRegion, TextBlock and TextLine elements with their ids,
 * coordinates and text pieces, in document order. After the last feed (the one with last set to
 * true), finish takes the given format or detects one from what was seen, and build turns the
 * records into a LayoutResult. Files are checked against MAX_PAGE_ALTO_BYTES both before and while
 * streaming, and a DOCTYPE stops the parse with a LayoutSyntaxError.
 */
#include "htr/layout.h"

#include <expat.h>

#include <charconv>
#include <functional>
#include <limits>

#include "common/fs.h"
#include "common/text.h"

namespace mirn::htr {
namespace {

using Path = std::filesystem::path;

// Expat joins a namespace URI and a local name with this; it can stand in
// neither.
constexpr char kNsSeparator = '\x01';

// In namespace mode, expat passes a namespaced name as URI, separator, local name, and rfind keeps
// what follows the last separator. For example, "uri\x01TextLine" gives "TextLine", and a name
// with no namespace comes back whole.
std::string_view local_name(const XML_Char* name) {
  std::string_view n(name);
  if (const auto sep = n.rfind(kNsSeparator); sep != std::string_view::npos) n.remove_prefix(sep + 1);
  return n;
}

// The attributes the reader looks at, found in one pass over an element's.
struct Attributes {
  // Each field points into expat's attribute array and is valid only while the start handler runs.
  // Anything kept is copied into a std::string.
  const XML_Char* id = nullptr;
  const XML_Char* big_id = nullptr;  // "ID"
  const XML_Char* type = nullptr;
  const XML_Char* points = nullptr;
  const XML_Char* hpos = nullptr;
  const XML_Char* vpos = nullptr;
  const XML_Char* width = nullptr;
  const XML_Char* height = nullptr;
  const XML_Char* content = nullptr;

  // atts is expat's null-terminated array of name/value pairs. When two attributes share a local
  // name (from different namespaces), the later one wins.
  explicit Attributes(const XML_Char** atts) {
    for (; atts[0]; atts += 2) {
      const std::string_view name = local_name(atts[0]);
      const XML_Char* value = atts[1];
      if (name == "id") {
        id = value;
      } else if (name == "ID") {
        big_id = value;
      } else if (name == "type") {
        type = value;
      } else if (name == "points") {
        points = value;
      } else if (name == "HPOS") {
        hpos = value;
      } else if (name == "VPOS") {
        vpos = value;
      } else if (name == "WIDTH") {
        width = value;
      } else if (name == "HEIGHT") {
        height = value;
      } else if (name == "CONTENT") {
        content = value;
      }
    }
  }
};

// A null and an empty value both give none, so an empty id falls back in build just as a missing
// one does.
std::optional<std::string> non_empty(const XML_Char* value) {
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

// A whole number as real ALTO files write them: an optional sign, ASCII
// digits, optionally "." and zeros ("844.0"). Anything else, or a value over
// 64 bits, is none.
std::optional<long long> whole_number(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const std::size_t digits_start = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  const std::size_t digits_end = i;
  if (digits_end == digits_start) return std::nullopt;
  // Only zeros may follow the dot. "844.0" and "844." pass; "844.5" fails.
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] == '0') ++i;
  }
  if (i != s.size()) return std::nullopt;
  unsigned long long magnitude = 0;
  // from_chars reads only the digit run, as unsigned. A magnitude over 2^64 − 1 gives
  // result_out_of_range and so none.
  const auto [end, ec] = std::from_chars(s.data() + digits_start, s.data() + digits_end, magnitude);
  if (ec != std::errc() || end != s.data() + digits_end) return std::nullopt;
  constexpr auto kMax = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
  // A magnitude of 2^63 is allowed only when negative. It cannot be negated as a long long, so it
  // maps straight to the minimum. "-0" gives 0.
  if (magnitude > kMax + (negative ? 1 : 0)) return std::nullopt;
  if (negative)
    return magnitude == kMax + 1 ? std::numeric_limits<long long>::min() : -static_cast<long long>(magnitude);
  return static_cast<long long>(magnitude);
}

// The coordinates of an element: its points, else the rectangle of its
// HPOS, VPOS, WIDTH and HEIGHT when all four are whole numbers.
std::optional<std::string> coords_of(const Attributes& atts) {
  // Non-blank points win. Blank points fall through to the rectangle.
  if (atts.points) {
    std::string trimmed = text::strip(atts.points);
    if (!trimmed.empty()) return trimmed;
  }
  if (!atts.hpos || !atts.vpos || !atts.width || !atts.height) return std::nullopt;
  const auto x0 = whole_number(atts.hpos);
  const auto y0 = whole_number(atts.vpos);
  const auto w = whole_number(atts.width);
  const auto h = whole_number(atts.height);
  if (!x0 || !y0 || !w || !h) return std::nullopt;
  long long x1 = 0;
  long long y1 = 0;
  // When HPOS + WIDTH or VPOS + HEIGHT overflows a long long, there are no coordinates at all.
  if (__builtin_add_overflow(*x0, *w, &x1) || __builtin_add_overflow(*y0, *h, &y1)) return std::nullopt;
  const std::string a = std::to_string(*x0), b = std::to_string(*y0), c = std::to_string(x1), d = std::to_string(y1);
  // Four corners, clockwise from the top left. HPOS 10, VPOS 20, WIDTH 5, HEIGHT 3 give "10,20
  // 15,20 15,23 10,23".
  return a + "," + b + " " + c + "," + b + " " + c + "," + d + " " + a + "," + d;
}

// pieces holds the CONTENT of String and SP elements and the text of Unicode elements, in the
// order of their start tags. leading is the character data directly inside the line before its
// first child element, used only when no piece has text. coords_child_seen keeps the first Coords
// child even when it gave no coordinates.
struct LineRecord {
  std::optional<std::string> id;      // "id"
  std::optional<std::string> big_id;  // "ID"
  std::optional<std::string> own_coords;
  std::optional<std::string> child_coords;  // of the first direct Coords child
  bool coords_child_seen = false;
  std::vector<std::string> pieces;
  std::string leading;
  bool leading_done = false;
};

// line_begin and line_end are a half-open range of indices into lines for the lines that start
// while the element is open. A region nested in another also puts its lines in the outer range.
struct RegionRecord {
  std::optional<std::string> id;
  std::optional<std::string> big_id;
  std::optional<std::string> type;
  std::optional<std::string> coords;  // PAGE: first direct Coords child; ALTO: its own
  bool coords_child_seen = false;
  std::size_t line_begin = 0;
  std::size_t line_end = 0;
};

// One frame per open element. Every element not listed is kOther, so end can pop without knowing
// names.
enum class FrameKind { kOther, kRegion, kBlock, kLine, kUnicode };

struct Frame {
  FrameKind kind;
  std::size_t index;  // into regions, blocks, lines or open Unicode texts
};

// One pass collects what both formats need; the format is chosen at the end.
class Collector {
 public:
  std::string root;
  bool has_layout = false;
  bool has_text_block = false;
  bool has_text_region = false;
  std::vector<LineRecord> lines;
  std::vector<RegionRecord> regions;  // TextRegion
  std::vector<RegionRecord> blocks;   // TextBlock

  // Attributes are scanned only for the wanted elements; all others get the empty list kNone. root
  // is set from the first element only.
  void start(const XML_Char* name, const XML_Char** raw_atts) {
    const std::string_view local = local_name(name);
    // Only these elements have attributes that the reader looks at.
    static const XML_Char* const kNone[] = {nullptr};
    const bool wanted = local == "TextLine" || local == "String" || local == "SP" || local == "Coords" ||
                        local == "TextRegion" || local == "TextBlock";
    const Attributes atts(wanted ? raw_atts : const_cast<const XML_Char**>(kNone));
    if (root.empty() && stack_.empty()) root = std::string(local);
    if (!stack_.empty()) {
      const Frame& parent = stack_.back();
      // Any child element of a line ends that line's leading text.
      if (parent.kind == FrameKind::kLine) lines[parent.index].leading_done = true;
      // A Coords under a TextBlock or any other element is ignored by take_coords_child.
      if (local == "Coords") take_coords_child(parent, atts);
    }
    Frame frame{FrameKind::kOther, 0};
    if (local == "TextRegion") {
      has_text_region = true;
      RegionRecord r;
      r.id = non_empty(atts.id);
      r.big_id = non_empty(atts.big_id);
      // The type is kept even when empty, unlike the ids.
      if (atts.type) r.type = std::string(atts.type);
      r.line_begin = lines.size();
      frame = {FrameKind::kRegion, regions.size()};
      regions.push_back(std::move(r));
    } else if (local == "TextBlock") {
      has_text_block = true;
      RegionRecord b;
      b.big_id = non_empty(atts.big_id);
      b.coords = coords_of(atts);
      b.line_begin = lines.size();
      frame = {FrameKind::kBlock, blocks.size()};
      blocks.push_back(std::move(b));
    } else if (local == "TextLine") {
      LineRecord l;
      l.id = non_empty(atts.id);
      l.big_id = non_empty(atts.big_id);
      l.own_coords = coords_of(atts);
      frame = {FrameKind::kLine, lines.size()};
      // open_lines_ is a stack of nested open lines. Each piece goes to every open line, so an
      // inner TextLine's text also appears in the line that encloses it.
      open_lines_.push_back(lines.size());
      lines.push_back(std::move(l));
    } else if (local == "Unicode") {
      // A Unicode element outside any line stays kOther, and its text is dropped.
      if (!open_lines_.empty()) {
        // A slot in every open line, filled when the element closes, so that
        // pieces keep the document order of their start tags.
        OpenText open;
        for (const std::size_t line : open_lines_) {
          open.slots.emplace_back(line, lines[line].pieces.size());
          lines[line].pieces.emplace_back();
        }
        frame = {FrameKind::kUnicode, open_texts_.size()};
        open_texts_.push_back(std::move(open));
      }
    } else if (local == "String" || local == "SP") {
      // A blank CONTENT adds nothing. The piece is added at the start tag, since these elements
      // have no content to wait for.
      if (atts.content && !open_lines_.empty()) {
        std::string piece = text::strip(atts.content);
        if (!piece.empty()) {
          for (const std::size_t line : open_lines_) lines[line].pieces.push_back(piece);
        }
      }
    } else if (local == "Layout") {
      has_layout = true;
    }
    stack_.push_back(frame);
  }

  // Expat pairs each end event with a start, so stack_ always holds the frame of the element now
  // closing.
  void end() {
    const Frame frame = stack_.back();
    stack_.pop_back();
    switch (frame.kind) {
      case FrameKind::kRegion:
        // Lines started inside the region have all been pushed by the time it closes, so
        // lines.size() ends the range.
        regions[frame.index].line_end = lines.size();
        break;
      case FrameKind::kBlock:
        blocks[frame.index].line_end = lines.size();
        break;
      case FrameKind::kLine:
        // Lines close in reverse order of opening, so the back of open_lines_ is this line. The
        // same holds for open_texts_ below.
        open_lines_.pop_back();
        break;
      case FrameKind::kUnicode: {
        OpenText& open = open_texts_.back();
        const std::string piece = text::strip(open.text);
        // Fills the slot reserved at the start tag in each line that was open then.
        for (const auto& [line, slot] : open.slots) lines[line].pieces[slot] = piece;
        open_texts_.pop_back();
        break;
      }
      case FrameKind::kOther:
        break;
    }
  }

  // Expat may split one text across several calls, so all text is appended. Every open Unicode
  // gathers the data, including outer ones. Leading text is kept only while the innermost open
  // element is the line itself.
  void characters(std::string_view data) {
    for (OpenText& open : open_texts_) open.text.append(data);
    if (!stack_.empty() && stack_.back().kind == FrameKind::kLine) {
      LineRecord& line = lines[stack_.back().index];
      if (!line.leading_done) line.leading.append(data);
    }
  }

 private:
  struct OpenText {
    std::vector<std::pair<std::size_t, std::size_t>> slots;  // line, piece
    std::string text;
  };

  void take_coords_child(const Frame& parent, const Attributes& atts) {
    if (parent.kind == FrameKind::kLine) {
      LineRecord& line = lines[parent.index];
      if (!line.coords_child_seen) line.child_coords = coords_of(atts);
      line.coords_child_seen = true;
    } else if (parent.kind == FrameKind::kRegion) {
      RegionRecord& region = regions[parent.index];
      if (!region.coords_child_seen) region.coords = coords_of(atts);
      region.coords_child_seen = true;
    }
  }

  std::vector<Frame> stack_;
  std::vector<std::size_t> open_lines_;
  std::vector<OpenText> open_texts_;
};

// Joins the non-empty pieces with single spaces, so {"", "a", "b"} gives "a b". With no such
// piece, it gives the stripped leading text.
std::string line_text(const LineRecord& line) {
  std::string out;
  for (const std::string& piece : line.pieces) {
    if (piece.empty()) continue;
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out.empty() ? text::strip(line.leading) : out;
}

LayoutResult build(const Collector& c, LayoutFormat format) {
  LayoutResult result;
  result.format = format;
  const bool page = format == LayoutFormat::kPage;
  // PAGE reads TextRegion records, ALTO TextBlock records. A line outside every region's range is
  // never listed.
  const std::vector<RegionRecord>& regions = page ? c.regions : c.blocks;
  std::vector<std::string> texts;
  texts.reserve(c.lines.size());
  for (const LineRecord& line : c.lines) texts.push_back(line_text(line));
  // listed counts lines across all regions, so fallback ids l1, l2, … run through the whole
  // document, and a line listed under two regions gets a different fallback each time.
  std::size_t listed = 0;
  for (std::size_t r = 0; r < regions.size(); ++r) {
    const RegionRecord& rec = regions[r];
    LayoutRegion region;
    // PAGE tries id, then ID, then r followed by the 1-based region index. ALTO uses ID only.
    region.id = page ? rec.id.value_or(rec.big_id.value_or("r" + std::to_string(r + 1)))
                     : rec.big_id.value_or("r" + std::to_string(r + 1));
    region.type = page ? rec.type : std::optional<std::string>("block");
    region.coords = rec.coords;
    for (std::size_t i = rec.line_begin; i < rec.line_end; ++i) {
      const LineRecord& rec_line = c.lines[i];
      LayoutLine line;
      const std::string fallback = "l" + std::to_string(listed + 1);
      line.id = page ? rec_line.id.value_or(rec_line.big_id.value_or(fallback)) : rec_line.big_id.value_or(fallback);
      line.region_id = region.id;
      line.text = texts[i];
      // PAGE takes a line's coordinates from its first Coords child, ALTO from its own attributes.
      line.coords = page ? rec_line.child_coords : rec_line.own_coords;
      // A line with empty text is still listed, but it is not counted and stays out of the
      // transcript, whose lines are joined by newlines.
      if (!line.text.empty()) {
        ++region.line_count;
        if (!result.transcript.empty()) result.transcript += '\n';
        result.transcript += line.text;
      }
      result.lines.push_back(std::move(line));
      ++listed;
    }
    result.regions.push_back(std::move(region));
  }
  return result;
}

// Any TextRegion means PAGE, even alongside ALTO markers. Otherwise "alto" in the root name (in
// any case), a Layout element or a TextBlock means ALTO. Anything else is PAGE.
LayoutFormat detect(const Collector& c) {
  if (c.has_text_region) return LayoutFormat::kPage;
  if (text::lower(c.root).find("alto") != std::string::npos || c.has_layout || c.has_text_block)
    return LayoutFormat::kAlto;
  return LayoutFormat::kPage;
}

// An expat parser fed piece by piece, turning its failures into LayoutSyntaxError.
class Parser {
 public:
  // The handlers reach this object through the user data pointer, so it must stay at one address,
  // which is why copying is deleted. The lambdas capture nothing, so they convert to the function
  // pointers expat takes.
  Parser() : parser_(XML_ParserCreateNS(nullptr, kNsSeparator)) {
    if (!parser_) throw std::bad_alloc();
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(
        parser_, [](void* self, const XML_Char* name, const XML_Char** atts) { as(self).collector.start(name, atts); },
        [](void* self, const XML_Char*) { as(self).collector.end(); });
    XML_SetCharacterDataHandler(parser_, [](void* self, const XML_Char* s, int len) {
      as(self).collector.characters(std::string_view(s, static_cast<std::size_t>(len)));
    });
    // Refused as it starts, so that no entity can ever be declared.
    XML_SetStartDoctypeDeclHandler(parser_, [](void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
      Parser& p = as(self);
      // The position is taken before stopping, for the error message.
      p.doctype_line_ = XML_GetCurrentLineNumber(p.parser_);
      p.doctype_column_ = XML_GetCurrentColumnNumber(p.parser_);
      p.doctype_ = true;
      // A stop with XML_FALSE cannot be resumed, so this XML_Parse call returns an error, which
      // feed_piece turns into the DOCTYPE message.
      XML_StopParser(p.parser_, XML_FALSE);
    });
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
  }
  ~Parser() { XML_ParserFree(parser_); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // XML_Parse takes an int length, so input is passed in pieces of at most 1 MiB. Only the final
  // piece carries last, and an empty input is still passed once.
  void feed(std::string_view bytes, bool last) {
    while (bytes.size() > kPiece) {
      feed_piece(bytes.substr(0, kPiece), false);
      bytes.remove_prefix(kPiece);
    }
    feed_piece(bytes, last);
  }

  Collector collector;

 private:
  static constexpr std::size_t kPiece = 1 << 20;

  static Parser& as(void* self) { return *static_cast<Parser*>(self); }

  void feed_piece(std::string_view bytes, bool last) {
    if (XML_Parse(parser_, bytes.data(), static_cast<int>(bytes.size()), last ? XML_TRUE : XML_FALSE) ==
        XML_STATUS_OK) {
      return;
    }
    // This is checked first because the stopped parse reports only that it was aborted.
    if (doctype_) {
      throw LayoutSyntaxError("DOCTYPE is not allowed in a layout file: line " + std::to_string(doctype_line_) +
                              ", column " + std::to_string(doctype_column_));
    }
    throw LayoutSyntaxError(std::string(XML_ErrorString(XML_GetErrorCode(parser_))) + ": line " +
                            std::to_string(XML_GetErrorLineNumber(parser_)) + ", column " +
                            std::to_string(XML_GetErrorColumnNumber(parser_)));
  }

  XML_Parser parser_;
  bool doctype_ = false;
  XML_Size doctype_line_ = 0;
  XML_Size doctype_column_ = 0;
};

LayoutResult finish(const Collector& c, std::optional<LayoutFormat> format) {
  return build(c, format ? *format : detect(c));
}

LayoutResult parse_file(fs::Env& env, const Path& path, std::optional<LayoutFormat> format) {
  // A missing path, or one that is not a regular file, gives NotFoundError before any size check.
  if (!env.is_regular_file(path)) throw NotFoundError("layout XML not found: " + path.string());
  const auto too_large = [&](std::uint64_t size) {
    return PageAltoTooLargeError(path.string() + " is " + std::to_string(size) + " bytes, over the " +
                                 std::to_string(MAX_PAGE_ALTO_BYTES) + "-byte PAGE/ALTO XML ceiling");
  };
  // The stat refuses a file that is too large before any XML is parsed.
  if (const fs::FileStat st = env.stat(path); st.size > MAX_PAGE_ALTO_BYTES) throw too_large(st.size);
  Parser parser;
  std::uint64_t seen = 0;
  env.stream_file(path, 1 << 16, [&](std::string_view piece) {
    seen += piece.size();
    // The file grew after its size was taken.
    if (seen > MAX_PAGE_ALTO_BYTES) throw too_large(seen);
    parser.feed(piece, false);
  });
  // The empty final feed tells expat the input has ended, so an unclosed element or a document
  // with no element still gives a LayoutSyntaxError.
  parser.feed({}, true);
  return finish(parser.collector, format);
}

// A missing value becomes JSON null, not an empty string.
Json optional_text(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

Json LayoutResult::regions_json() const {
  Json out = Json::array();
  for (const LayoutRegion& r : regions) {
    Json entry = Json::object();
    entry["id"] = r.id;
    entry["type"] = optional_text(r.type);
    entry["coords"] = optional_text(r.coords);
    entry["line_count"] = r.line_count;
    out.push_back(std::move(entry));
  }
  return out;
}

Json LayoutResult::lines_json() const {
  Json out = Json::array();
  for (const LayoutLine& l : lines) {
    Json entry = Json::object();
    entry["id"] = l.id;
    entry["region_id"] = l.region_id;
    entry["text"] = l.text;
    entry["coords"] = optional_text(l.coords);
    out.push_back(std::move(entry));
  }
  return out;
}

Json LayoutResult::to_json() const {
  Json out = Json::object();
  out["format"] = std::string(format_name());
  out["regions"] = regions_json();
  out["lines"] = lines_json();
  out["transcript"] = transcript;
  return out;
}

// parse_layout_xml detects the format. The two below force it, whatever the document holds.
LayoutResult parse_layout_xml(fs::Env& env, const Path& path) { return parse_file(env, path, std::nullopt); }
LayoutResult parse_page_xml(fs::Env& env, const Path& path) { return parse_file(env, path, LayoutFormat::kPage); }
LayoutResult parse_alto_xml(fs::Env& env, const Path& path) { return parse_file(env, path, LayoutFormat::kAlto); }

// The whole string is fed at once, split into 1 MiB pieces by feed, and marked last.
LayoutResult parse_layout_bytes(std::string_view xml, std::optional<LayoutFormat> format) {
  Parser parser;
  parser.feed(xml, true);
  return finish(parser.collector, format);
}

}  // namespace mirn::htr
