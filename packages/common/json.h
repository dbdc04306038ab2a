// The one JSON value type and the one writer of the engine's output formats.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_fwd.h"

namespace mirn {

namespace fs {
class Env;
}

namespace json {

enum class Ascii {
  kEscape,  // every character outside ASCII as \uXXXX (the default)
  kRaw,     // UTF-8 kept as is (extract family, tint annotate)
};

// Two-space indented document, one member per line, no final line feed.
std::string pretty(const Json& value, Ascii ascii = Ascii::kEscape);
// Every array element and object member on a line of its own without
// indentation, ": " after keys (Python's indent=0), no final line feed.
std::string unindented(const Json& value, Ascii ascii = Ascii::kEscape);
// The same on one line, ", " between members and ": " after keys.
std::string line(const Json& value, Ascii ascii = Ascii::kEscape);
// No blanks, members sorted by key in code-point order at every level,
// non-ASCII escaped: for hashing and JSON-lines files.
std::string compact(const Json& value);
// No blanks, members in the order held, UTF-8 kept as is: the desktop's
// replies and request lines.
std::string compact_raw(const Json& value);

// Shortest round-trip digits, always with a fraction or an exponent;
// exponent form below 1e-4 and from 1e16 (70.0, 1e-05, 1e+16).
std::string format_float(double value);

enum class Solidus {
  kRaw,     // "/" as is (the default)
  kEscape,  // "/" as \/ (the recognition helper's result line)
};

// Appends one JSON string literal (quotes included) to out.
void append_string(std::string& out, std::string_view utf8, Ascii ascii = Ascii::kEscape,
                   Solidus solidus = Solidus::kRaw);

// The deepest nesting of arrays and objects that the reader accepts. Deeper
// input is refused ("JSON nested deeper than 512 levels"), so that nothing
// that walks a value (writers, copies, comparisons) can exhaust the stack.
inline constexpr std::size_t kMaxDepth = 512;

// Parses a JSON text. Integers too large for 64 bits keep their digits exactly.
// Throws InvalidValueError with the reader's description of the fault.
Json parse(std::string_view text);
// As parse(), for the content of a file: a refusal of nesting too deep
// names the file ("<path>: JSON nested deeper than 512 levels").
Json parse(std::string_view text, const std::filesystem::path& origin);
// As parse(), but returns false and sets *error instead of throwing.
bool try_parse(std::string_view text, Json* out, std::string* error = nullptr);
// Whether try_parse() takes the text, found without building its value.
bool valid(std::string_view text);
// As try_parse(), but an object that names a member twice, at any depth, is
// refused with "duplicate field `<name>`" (the value type would keep only the
// last one). *where then holds the path to that object: member names, and
// array indexes in decimal.
bool try_parse_unique(std::string_view text, Json* out, std::string* error = nullptr,
                      std::vector<std::string>* where = nullptr);

// Bounds on what a JSON text from outside (a server's reply) may make in
// memory: a reply of many small values would otherwise take many times its
// size, and print as much.
inline constexpr std::size_t kMaxReplyValues = std::size_t{1} << 17;
inline constexpr std::size_t kMaxReplyDepth = 64;
struct ReplyBounds {
  // The array in this member of the top-level object keeps only its first
  // keep_items elements: the others are read, so that the text must still be
  // JSON, but not kept (a listing asked for with a limit).
  std::string_view trimmed_member;
  std::size_t keep_items = 0;
  std::size_t max_values = kMaxReplyValues;  // kept values in all
  std::size_t max_depth = kMaxReplyDepth;
};
enum class ReplyParse { kOk, kInvalid, kPastBounds };
// As try_parse(), within the bounds; kPastBounds with *error "more than <n>
// values" or "nested deeper than <n> levels" for a text past them.
ReplyParse parse_reply(std::string_view text, const ReplyBounds& bounds, Json* out, std::string* error = nullptr);

// A whole number beyond 64 bits, kept as its decimal digits.
Json big_integer(std::string digits);
bool is_big_integer(const Json& value);
// The digits of a big whole number; nullopt for any other value.
std::optional<std::string> big_integer_digits(const Json& value);

// What a streaming read sees: the containers down to its depth as they
// open and close, and every value inside them whole.
class StreamVisitor {
 public:
  virtual ~StreamVisitor() = default;
  virtual void begin(bool object) = 0;
  // The name of the member whose value comes next.
  virtual void key(const std::string& name) = 0;
  virtual void value(Json value) = 0;
  virtual void end() = 0;
};
// Reads a JSON text without building the whole of it: the containers of
// the first stream_depth levels (1: the top level only) are reported as
// events, each value below them whole, so that a list of a million records
// is never held at once. Faults as parse(); what the visitor throws passes.
void read_streaming(std::string_view text, std::size_t stream_depth, StreamVisitor& visitor);
// The same over a file read in pieces, so that not even its text is held:
// IoError when it cannot be read or is larger than max_bytes.
void read_file_streaming(fs::Env& env, const std::filesystem::path& path, std::uint64_t max_bytes,
                         std::size_t stream_depth, StreamVisitor& visitor);

// Writes one document in pieces, byte for byte as pretty() lays out the
// whole: begin() a container, key() before each member's value, value() a
// whole value, end() the innermost container. The text goes to sink in
// pieces of some kilobytes; finish() hands over the rest.
class PrettyWriter {
 public:
  using Sink = std::function<void(std::string_view)>;
  explicit PrettyWriter(Sink sink, Ascii ascii = Ascii::kEscape);
  void begin(bool object);
  void key(std::string_view name);
  void value(const Json& value);
  void end();
  void finish();

 private:
  void start_child();
  void flush_if_full();
  Sink sink_;
  Ascii ascii_;
  std::string out_;
  struct Open {
    bool object;
    std::size_t children;
  };
  std::vector<Open> open_;
  bool after_key_ = false;
};

// Parses what a JSON file holds: every fault names the file ("<path>: ...").
Json parse_file_text(std::string_view bytes, const std::filesystem::path& path);
// Reads and parses a JSON file (IoError / InvalidValueError naming the file),
// of at most max_bytes (one record's bound, fs::kRecordFileBytes, when not given).
Json read_file(fs::Env& env, const std::filesystem::path& path);
Json read_file(fs::Env& env, const std::filesystem::path& path, std::uint64_t max_bytes);
// Writes pretty JSON with a final line feed, atomically.
void write_file(fs::Env& env, const std::filesystem::path& path, const Json& value, mode_t mode = 0644);

// Python truthiness: present and neither null, false, zero nor empty.
bool truthy(const Json& value);

// The member of an object, or null when it is absent or value is no object
// (Python's dict.get).
const Json& member(const Json& value, std::string_view key);

// Typed reads of an object's member for from_json(): nullopt when the member
// is absent, null or of another type (a whole number for get_int).
std::optional<std::string> get_text(const Json& object, std::string_view key);
std::optional<long long> get_int(const Json& object, std::string_view key);
std::optional<bool> get_bool(const Json& object, std::string_view key);
// The text elements of a list member, in order; others are passed over.
std::vector<std::string> get_texts(const Json& object, std::string_view key);

}  // namespace json
}  // namespace mirn
