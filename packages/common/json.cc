#include "common/json.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <unordered_set>
#include <vector>

#include "common/errors.h"
#include "common/fs.h"

namespace mirn::json {
namespace {

constexpr std::string_view kTooDeep = "JSON nested deeper than 512 levels";
static_assert(kMaxDepth == 512);
// Values come from the reader or from code that wraps them in a few levels.
constexpr int kMaxWriteDepth = 4 * kMaxDepth;

// Big whole numbers ride in a binary value with this subtype.
constexpr std::uint64_t kBigIntegerSubtype = 0xB1;

const char kHex[] = "0123456789abcdef";

void append_u_escape(std::string& out, unsigned unit) {
  out += "\\u";
  out += kHex[(unit >> 12) & 0xF];
  out += kHex[(unit >> 8) & 0xF];
  out += kHex[(unit >> 4) & 0xF];
  out += kHex[unit & 0xF];
}

// Decodes one UTF-8 sequence at s[i]; returns U+FFFD and advances one
// byte (or the maximal valid subpart) for invalid input.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t need = 0;
  char32_t cp = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++i;
    return 0xFFFD;
  }
  std::size_t j = i + 1;
  for (std::size_t k = 0; k < need; ++k, ++j) {
    if (j >= s.size()) {
      i = j;
      return 0xFFFD;
    }
    const auto b = static_cast<unsigned char>(s[j]);
    const unsigned char min = k == 0 ? lo : 0x80;
    const unsigned char max = k == 0 ? hi : 0xBF;
    if (b < min || b > max) {
      i = j;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i = j;
  return cp;
}

void append_raw_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool append_short_escape(std::string& out, char32_t c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return true;
    case '\\':
      out += "\\\\";
      return true;
    case '\n':
      out += "\\n";
      return true;
    case '\r':
      out += "\\r";
      return true;
    case '\t':
      out += "\\t";
      return true;
    case '\b':
      out += "\\b";
      return true;
    case '\f':
      out += "\\f";
      return true;
    default:
      return false;
  }
}

struct Style {
  Ascii ascii;
  bool sort_keys;
  int indent;  // -1: one line
  const char* item_sep;
  const char* key_sep;
};

Style pretty_style(Ascii ascii) { return Style{ascii, false, 2, ",", ": "}; }

void write_value(std::string& out, const Json& v, const Style& style, int depth);

void newline_indent(std::string& out, const Style& style, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(style.indent) * static_cast<std::size_t>(depth), ' ');
}

void write_number(std::string& out, const Json& v) {
  if (v.is_number_unsigned()) {
    out += std::to_string(v.get<std::uint64_t>());
  } else if (v.is_number_integer()) {
    out += std::to_string(v.get<std::int64_t>());
  } else {
    out += format_float(v.get<double>());
  }
}

void write_separator(std::string& out, const Style& style, int depth, bool first) {
  if (!first) out += style.indent >= 0 ? "," : style.item_sep;
  if (style.indent >= 0) newline_indent(out, style, depth);
}

void write_array(std::string& out, const Json& v, const Style& style, int depth) {
  if (v.empty()) {
    out += "[]";
    return;
  }
  out += '[';
  bool first = true;
  for (const auto& element : v) {
    write_separator(out, style, depth + 1, first);
    first = false;
    write_value(out, element, style, depth + 1);
  }
  if (style.indent >= 0) newline_indent(out, style, depth);
  out += ']';
}

void write_object(std::string& out, const Json& v, const Style& style, int depth) {
  if (v.empty()) {
    out += "{}";
    return;
  }
  using Member = Json::object_t::value_type;
  std::vector<const Member*> members;
  members.reserve(v.size());
  for (const auto& member : v.get_ref<const Json::object_t&>()) members.push_back(&member);
  if (style.sort_keys) {
    // UTF-8 byte order is code-point order.
    std::stable_sort(members.begin(), members.end(),
                     [](const Member* a, const Member* b) { return a->first < b->first; });
  }
  out += '{';
  bool first = true;
  for (const Member* member : members) {
    write_separator(out, style, depth + 1, first);
    first = false;
    append_string(out, member->first, style.ascii);
    out += style.key_sep;
    write_value(out, member->second, style, depth + 1);
  }
  if (style.indent >= 0) newline_indent(out, style, depth);
  out += '}';
}

void write_value(std::string& out, const Json& v, const Style& style, int depth) {
  if (depth > kMaxWriteDepth) throw InvalidValueError("JSON nested deeper than 2048 levels");
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      write_number(out, v);
      return;
    case Json::value_t::string:
      append_string(out, v.get_ref<const std::string&>(), style.ascii);
      return;
    case Json::value_t::binary: {
      const auto digits = big_integer_digits(v);
      out += digits ? *digits : std::string("null");
      return;
    }
    case Json::value_t::array:
      write_array(out, v, style, depth);
      return;
    case Json::value_t::object:
      write_object(out, v, style, depth);
      return;
  }
}

std::string write(const Json& v, const Style& style) {
  std::string out;
  write_value(out, v, style, 0);
  return out;
}

// The levels of arrays and objects a reader is inside; entering one more
// than kMaxDepth is refused, with the refusal in *error.
class DepthLimit {
 public:
  bool enter(std::string& error) {
    if (++levels_ <= kMaxDepth) return true;
    error = std::string(kTooDeep);
    return false;
  }
  void leave() { --levels_; }

 private:
  std::size_t levels_ = 0;
};

// SAX handler that keeps integers beyond 64 bits exact.
class Reader : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  using Base = nlohmann::detail::json_sax_dom_parser<Json>;
  Reader(Json& root) : Base(root, false) {}

  bool number_float(double value, const std::string& text) {
    if (text.find_first_of(".eE") == std::string::npos) {
      Json big = big_integer(text);
      return Base::binary(big.get_binary());
    }
    return Base::number_float(value, text);
  }
  bool start_object(std::size_t n) { return enter() && Base::start_object(n); }
  bool end_object() { return depth_.leave(), Base::end_object(); }
  bool start_array(std::size_t n) { return enter() && Base::start_array(n); }
  bool end_array() { return depth_.leave(), Base::end_array(); }
  bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& ex) {
    error = ex.what();
    (void)position;
    (void)token;
    return false;
  }
  std::string error;
  bool too_deep = false;

 private:
  bool enter() {
    if (depth_.enter(error)) return true;
    too_deep = true;
    return false;
  }
  DepthLimit depth_;
};

// Reader that keeps nothing: whether a text is one that Reader takes.
class Validator : public nlohmann::detail::json_sax_acceptor<Json> {
 public:
  bool start_object(std::size_t) { return depth_.enter(error); }
  bool end_object() { return depth_.leave(), true; }
  bool start_array(std::size_t) { return depth_.enter(error); }
  bool end_array() { return depth_.leave(), true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error = ex.what();
    return false;
  }
  std::string error;

 private:
  DepthLimit depth_;
};

std::string describe_parse_error(std::string what) {
  // nlohmann prefixes "[json.exception.parse_error.101] parse error at line 1, column 2: ".
  const auto bracket = what.find("] ");
  if (what.rfind("[json.exception.", 0) == 0 && bracket != std::string::npos) what.erase(0, bracket + 2);
  return what;
}

// Reader that refuses a member name given twice in one object.
class UniqueReader : public Reader {
 public:
  using Reader::Reader;

  bool start_object(std::size_t n) {
    enter_value();
    frames_.push_back(Frame{true, {}, {}, 0});
    return Reader::start_object(n);
  }
  bool end_object() {
    frames_.pop_back();
    return Reader::end_object();
  }
  bool start_array(std::size_t n) {
    enter_value();
    frames_.push_back(Frame{false, {}, {}, 0});
    return Reader::start_array(n);
  }
  bool end_array() {
    frames_.pop_back();
    return Reader::end_array();
  }
  bool key(std::string& name) {
    Frame& frame = frames_.back();
    if (!frame.keys.insert(name).second) {
      duplicate = "duplicate field `" + name + "`";
      frames_.pop_back();
      for (const Frame& f : frames_) where.push_back(f.is_object ? f.key : std::to_string(f.count - 1));
      return false;
    }
    frame.key = name;
    return Reader::key(name);
  }
  bool null() { return enter_value(), Reader::null(); }
  bool boolean(bool v) { return enter_value(), Reader::boolean(v); }
  bool number_integer(Json::number_integer_t v) { return enter_value(), Reader::number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return enter_value(), Reader::number_unsigned(v); }
  bool number_float(double v, const std::string& text) { return enter_value(), Reader::number_float(v, text); }
  bool string(std::string& v) { return enter_value(), Reader::string(v); }

  std::string duplicate;
  std::vector<std::string> where;

 private:
  struct Frame {
    bool is_object;
    std::unordered_set<std::string> keys;
    std::string key;    // the member being read
    std::size_t count;  // elements begun, for arrays
  };
  void enter_value() {
    if (!frames_.empty() && !frames_.back().is_object) ++frames_.back().count;
  }
  std::vector<Frame> frames_;
};

// Reader within ReplyBounds: elements of the trimmed array past the ones
// kept, and everything inside them, go by without being stored.
class BoundedReplyReader : public Reader {
 public:
  BoundedReplyReader(Json& root, const ReplyBounds& bounds) : Reader(root), bounds_(bounds) {}

  bool null() { return skip_scalar() || (take() && Reader::null()); }
  bool boolean(bool v) { return skip_scalar() || (take() && Reader::boolean(v)); }
  bool number_integer(Json::number_integer_t v) { return skip_scalar() || (take() && Reader::number_integer(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return skip_scalar() || (take() && Reader::number_unsigned(v)); }
  bool number_float(double v, const std::string& text) {
    return skip_scalar() || (take() && Reader::number_float(v, text));
  }
  bool string(std::string& v) { return skip_scalar() || (take() && Reader::string(v)); }
  bool key(std::string& name) {
    if (skipping_ > 0) return true;
    if (frames_.size() == 1) top_key_ = name;
    return Reader::key(name);
  }
  bool start_object(std::size_t n) {
    if (skip_container()) return true;
    if (!take() || !deeper()) return false;
    frames_.push_back(Frame{false, 0});
    return Reader::start_object(n);
  }
  bool start_array(std::size_t n) {
    if (skip_container()) return true;
    if (!take() || !deeper()) return false;
    const bool trimmed = frames_.size() == 1 && !bounds_.trimmed_member.empty() && top_key_ == bounds_.trimmed_member;
    frames_.push_back(Frame{trimmed, 0});
    return Reader::start_array(n);
  }
  bool end_object() { return leave() || Reader::end_object(); }
  bool end_array() { return leave() || Reader::end_array(); }

  bool past_bounds = false;

 private:
  struct Frame {
    bool trimmed;
    std::size_t items;
  };

  // Whether the value that starts now is an element that the trimmed array drops.
  bool dropped() {
    if (frames_.empty()) return false;
    Frame& top = frames_.back();
    return top.trimmed && top.items++ >= bounds_.keep_items;
  }
  bool skip_scalar() { return skipping_ > 0 || dropped(); }
  bool skip_container() {
    if (skipping_ > 0 || dropped()) {
      ++skipping_;
      return true;
    }
    return false;
  }
  // Ends a container; true when it was one being skipped.
  bool leave() {
    if (skipping_ > 0) {
      --skipping_;
      return true;
    }
    frames_.pop_back();
    return false;
  }
  bool take() {
    if (++values_ <= bounds_.max_values) return true;
    return refuse("more than " + std::to_string(bounds_.max_values) + " values");
  }
  bool deeper() {
    if (frames_.size() < bounds_.max_depth) return true;
    return refuse("nested deeper than " + std::to_string(bounds_.max_depth) + " levels");
  }
  bool refuse(std::string why) {
    past_bounds = true;
    error = std::move(why);
    return false;
  }

  const ReplyBounds& bounds_;
  std::vector<Frame> frames_;
  std::string top_key_;
  std::size_t values_ = 0;
  std::size_t skipping_ = 0;  // depth inside a dropped element
};

template <class SaxReader, class Iterator>
bool parse_with(SaxReader& reader, Iterator first, Iterator last, std::string* error) {
  bool ok = false;
  try {
    // The text parser itself: Json::sax_parse would also compile the
    // library's binary formats' readers for every reader and input type.
    auto input = nlohmann::detail::input_adapter(std::move(first), std::move(last));
    ok = nlohmann::detail::parser<Json, decltype(input)>(std::move(input), nullptr, true, false)
             .sax_parse(&reader, true);
  } catch (const nlohmann::json::exception& e) {  // numbers out of range
    reader.error = e.what();
  }
  if (!ok && error) *error = describe_parse_error(reader.error.empty() ? "invalid JSON" : reader.error);
  return ok;
}

template <class SaxReader>
bool parse_with(SaxReader& reader, std::string_view text, std::string* error) {
  return parse_with(reader, text.begin(), text.end(), error);
}

// An open file read in pieces, as the reader's input: a character at a time
// through FileChars::Iterator, never the whole file at once.
class FileChars {
 public:
  explicit FileChars(fs::ReadableFile& file) : file_(file), buffer_(std::size_t{1} << 16) { refill(); }

  struct Iterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    FileChars* chars;  // nullptr: the end
    const char& operator*() const { return chars->buffer_[chars->at_]; }
    Iterator& operator++() {
      chars->advance();
      return *this;
    }
    bool operator==(const Iterator& other) const { return ended() == other.ended(); }
    bool operator!=(const Iterator& other) const { return !(*this == other); }
    bool ended() const { return !chars || chars->at_ == chars->end_; }
  };

 private:
  void advance() {
    if (++at_ == end_) refill();
  }
  void refill() {
    at_ = 0;
    end_ = file_.read(buffer_.data(), buffer_.size());
  }

  fs::ReadableFile& file_;
  std::vector<char> buffer_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
};

// The SAX handler of read_streaming(): events above the streamed depth go
// to the visitor; each deeper value is built whole by a Reader of its own.
class StreamReader {
 public:
  StreamReader(std::size_t stream_depth, StreamVisitor& visitor) : stream_depth_(stream_depth), visitor_(visitor) {}

  bool null() {
    if (building_) return builder_.null();
    visitor_.value(nullptr);
    return true;
  }
  bool boolean(bool v) {
    if (building_) return builder_.boolean(v);
    visitor_.value(v);
    return true;
  }
  bool number_integer(Json::number_integer_t v) {
    if (building_) return builder_.number_integer(v);
    visitor_.value(v);
    return true;
  }
  bool number_unsigned(Json::number_unsigned_t v) {
    if (building_) return builder_.number_unsigned(v);
    visitor_.value(v);
    return true;
  }
  bool number_float(double v, const std::string& text) {
    if (building_) return builder_.number_float(v, text);
    // As the Reader keeps them: whole numbers beyond 64 bits by their digits.
    visitor_.value(text.find_first_of(".eE") == std::string::npos ? big_integer(text) : Json(v));
    return true;
  }
  bool string(std::string& v) {
    if (building_) return builder_.string(v);
    visitor_.value(std::move(v));
    return true;
  }
  bool binary(Json::binary_t& v) {
    if (building_) return builder_.binary(v);
    visitor_.value(Json::binary(std::move(v)));
    return true;
  }
  bool key(std::string& name) {
    if (building_) return builder_.key(name);
    visitor_.key(name);
    return true;
  }
  bool start_object(std::size_t n) {
    if (!open()) return false;
    if (building_) return builder_.start_object(n);
    visitor_.begin(true);
    return true;
  }
  bool start_array(std::size_t n) {
    if (!open()) return false;
    if (building_) return builder_.start_array(n);
    visitor_.begin(false);
    return true;
  }
  bool end_object() { return close(true); }
  bool end_array() { return close(false); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error = ex.what();
    return false;
  }
  std::string error;

 private:
  // One level deeper; a container below the streamed levels starts a value built whole.
  bool open() {
    if (++depth_ > kMaxDepth) {
      error = std::string(kTooDeep);
      return false;
    }
    if (!building_ && depth_ > stream_depth_) {
      value_ = Json();
      building_ = true;
      building_depth_ = depth_;
    }
    return true;
  }
  bool close(bool object) {
    const std::size_t closing = depth_--;
    if (!building_) {
      visitor_.end();
      return true;
    }
    if (!(object ? builder_.end_object() : builder_.end_array())) return false;
    if (closing == building_depth_) {
      building_ = false;
      visitor_.value(std::move(value_));
    }
    return true;
  }

  std::size_t stream_depth_;
  StreamVisitor& visitor_;
  std::size_t depth_ = 0;
  // One builder serves every value in turn: it is back at its start once
  // the value that began at building_depth_ is whole.
  Json value_;
  Reader builder_{value_};
  bool building_ = false;
  std::size_t building_depth_ = 0;
};

}  // namespace

void read_streaming(std::string_view text, std::size_t stream_depth, StreamVisitor& visitor) {
  StreamReader reader(stream_depth, visitor);
  std::string error;
  if (!parse_with(reader, text, &error)) throw InvalidValueError(error);
}

void read_file_streaming(fs::Env& env, const std::filesystem::path& path, std::uint64_t max_bytes,
                         std::size_t stream_depth, StreamVisitor& visitor) {
  const std::unique_ptr<fs::ReadableFile> file = env.open_read(path);
  if (file->stat().size > max_bytes) {
    throw IoError("cannot read " + path.string() + ": larger than " + std::to_string(max_bytes) + " bytes", EFBIG);
  }
  FileChars chars(*file);
  StreamReader reader(stream_depth, visitor);
  std::string error;
  if (!parse_with(reader, FileChars::Iterator{&chars}, FileChars::Iterator{nullptr}, &error)) {
    throw InvalidValueError(error);
  }
}

PrettyWriter::PrettyWriter(Sink sink, Ascii ascii) : sink_(std::move(sink)), ascii_(ascii) {}

// The separator and the line of a new child, as write_array() and
// write_object() lay them out; a value after its key stays on the key's line.
void PrettyWriter::start_child() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (open_.empty()) return;
  if (open_.back().children++ > 0) out_ += ',';
  newline_indent(out_, pretty_style(ascii_), static_cast<int>(open_.size()));
}

void PrettyWriter::begin(bool object) {
  start_child();
  out_ += object ? '{' : '[';
  open_.push_back({object, 0});
}

void PrettyWriter::key(std::string_view name) {
  start_child();
  append_string(out_, name, ascii_);
  out_ += ": ";
  after_key_ = true;
}

void PrettyWriter::value(const Json& value) {
  start_child();
  write_value(out_, value, pretty_style(ascii_), static_cast<int>(open_.size()));
  flush_if_full();
}

void PrettyWriter::end() {
  const Open closing = open_.back();
  open_.pop_back();
  if (closing.children > 0) newline_indent(out_, pretty_style(ascii_), static_cast<int>(open_.size()));
  out_ += closing.object ? '}' : ']';
  flush_if_full();
}

void PrettyWriter::flush_if_full() {
  if (out_.size() < (std::size_t{1} << 16)) return;
  sink_(out_);
  out_.clear();
}

void PrettyWriter::finish() {
  if (!out_.empty()) sink_(out_);
  out_.clear();
}

void append_string(std::string& out, std::string_view s, Ascii ascii, Solidus solidus) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b == '/' && solidus == Solidus::kEscape) {
      out += "\\/";
      ++i;
      continue;
    }
    // Fast path: a run of plain printable ASCII, appended at once.
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
      std::size_t end = i + 1;
      while (end < s.size()) {
        const auto c = static_cast<unsigned char>(s[end]);
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\' || (c == '/' && solidus == Solidus::kEscape)) break;
        ++end;
      }
      out.append(s.data() + i, end - i);
      i = end;
      continue;
    }
    const char32_t c = next_code_point(s, i);
    if (append_short_escape(out, c)) continue;
    if (c < 0x20 || (c == 0x7F && ascii == Ascii::kEscape)) {
      append_u_escape(out, c);
    } else if (c < 0x80 || ascii == Ascii::kRaw) {
      append_raw_utf8(out, c);
    } else if (c < 0x10000) {
      append_u_escape(out, c);
    } else {
      const char32_t v = c - 0x10000;
      append_u_escape(out, 0xD800 + (v >> 10));
      append_u_escape(out, 0xDC00 + (v & 0x3FF));
    }
  }
  out += '"';
}

std::string format_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  // Shortest round-trip digits in scientific form, then laid out as Python's repr.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  bool negative = sci[0] == '-';
  if (negative) sci.erase(0, 1);
  const auto e_pos = sci.find('e');
  std::string digits = sci.substr(0, e_pos);
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  const int exponent = std::stoi(sci.substr(e_pos + 1));
  std::string out = negative ? "-" : "";
  if (exponent < -4 || exponent >= 16) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    const int mag = std::abs(exponent);
    if (mag < 10) out += '0';
    out += std::to_string(mag);
  } else if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else {
    const auto int_len = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= int_len) {
      out += digits;
      out.append(int_len - digits.size(), '0');
      out += ".0";
    } else {
      out.append(digits, 0, int_len);
      out += '.';
      out.append(digits, int_len);
    }
  }
  return out;
}

std::string pretty(const Json& value, Ascii ascii) { return write(value, pretty_style(ascii)); }

std::string unindented(const Json& value, Ascii ascii) { return write(value, Style{ascii, false, 0, ",", ": "}); }

std::string line(const Json& value, Ascii ascii) { return write(value, Style{ascii, false, -1, ", ", ": "}); }

std::string compact(const Json& value) { return write(value, Style{Ascii::kEscape, true, -1, ",", ":"}); }

std::string compact_raw(const Json& value) { return write(value, Style{Ascii::kRaw, false, -1, ",", ":"}); }

bool try_parse(std::string_view text, Json* out, std::string* error) {
  Json result;
  Reader reader(result);
  if (!parse_with(reader, text, error)) return false;
  *out = std::move(result);
  return true;
}

bool valid(std::string_view text) {
  Validator validator;
  return parse_with(validator, text, nullptr);
}

bool try_parse_unique(std::string_view text, Json* out, std::string* error, std::vector<std::string>* where) {
  Json result;
  UniqueReader reader(result);
  if (!parse_with(reader, text, error)) {
    if (!reader.duplicate.empty()) {
      if (error) *error = reader.duplicate;
      if (where) *where = std::move(reader.where);
    }
    return false;
  }
  *out = std::move(result);
  return true;
}

ReplyParse parse_reply(std::string_view text, const ReplyBounds& bounds, Json* out, std::string* error) {
  Json result;
  BoundedReplyReader reader(result, bounds);
  if (!parse_with(reader, text, error)) {
    if (!reader.past_bounds) return ReplyParse::kInvalid;
    if (error) *error = reader.error;
    return ReplyParse::kPastBounds;
  }
  *out = std::move(result);
  return ReplyParse::kOk;
}

Json parse(std::string_view text) {
  Json out;
  std::string error;
  if (!try_parse(text, &out, &error)) throw InvalidValueError(error);
  return out;
}

Json parse(std::string_view text, const std::filesystem::path& origin) {
  Json out;
  Reader reader(out);
  std::string error;
  if (parse_with(reader, text, &error)) return out;
  throw InvalidValueError(reader.too_deep ? origin.string() + ": " + error : error);
}

Json big_integer(std::string digits) {
  return Json::binary(std::vector<std::uint8_t>(digits.begin(), digits.end()), kBigIntegerSubtype);
}

std::optional<std::string> big_integer_digits(const Json& value) {
  if (!value.is_binary()) return std::nullopt;
  const auto& bin = value.get_binary();
  if (!bin.has_subtype() || bin.subtype() != kBigIntegerSubtype) return std::nullopt;
  return std::string(bin.begin(), bin.end());
}

bool is_big_integer(const Json& value) { return big_integer_digits(value).has_value(); }

Json parse_file_text(std::string_view bytes, const std::filesystem::path& path) {
  Json out;
  std::string error;
  if (!try_parse(bytes, &out, &error)) throw InvalidValueError(path.string() + ": " + error);
  return out;
}

Json read_file(fs::Env& env, const std::filesystem::path& path, std::uint64_t max_bytes) {
  return parse_file_text(env.read_file(path, max_bytes), path);
}

Json read_file(fs::Env& env, const std::filesystem::path& path) { return read_file(env, path, fs::kRecordFileBytes); }

void write_file(fs::Env& env, const std::filesystem::path& path, const Json& value, mode_t mode) {
  env.write_atomic(path, pretty(value) + "\n", mode);
}

const Json& member(const Json& value, std::string_view key) {
  static const Json kNull;
  if (!value.is_object()) return kNull;
  const auto it = value.find(std::string(key));
  return it == value.end() ? kNull : *it;
}

std::optional<std::string> get_text(const Json& object, std::string_view key) {
  const Json& v = member(object, key);
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

std::optional<long long> get_int(const Json& object, std::string_view key) {
  const Json& v = member(object, key);
  if (!v.is_number_integer()) return std::nullopt;
  return v.get<long long>();
}

std::optional<bool> get_bool(const Json& object, std::string_view key) {
  const Json& v = member(object, key);
  if (!v.is_boolean()) return std::nullopt;
  return v.get<bool>();
}

std::vector<std::string> get_texts(const Json& object, std::string_view key) {
  std::vector<std::string> out;
  const Json& v = member(object, key);
  if (!v.is_array()) return out;
  for (const Json& element : v) {
    if (element.is_string()) out.push_back(element.get<std::string>());
  }
  return out;
}

bool truthy(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return false;
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return value.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned:
      return value.get<std::uint64_t>() != 0;
    case Json::value_t::number_float:
      return value.get<double>() != 0.0;
    case Json::value_t::string:
      return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
      return !value.empty();
    case Json::value_t::binary:
      return true;  // big integers are never zero
  }
  return false;
}

}  // namespace mirn::json
