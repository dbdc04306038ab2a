/*
 * Tests the JSON layer: the float and string layouts, the pretty, line, compact, raw and
 * unindented writers, and the reader with its limits. The limits covered are exact big integers,
 * refused duplicate members, at most 512 levels of nesting, and bounded replies. It also covers
 * streaming reads fed into a writer, and Python-style truthiness. Two helpers are shared. Nesting
 * builds deep texts for the depth tests. CopyingVisitor forwards each streaming event to a
 * PrettyWriter, so a piecewise read and write can be compared with pretty(parse(text)).
 */
#include "common/json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "common/errors.h"

namespace mirn {
namespace {

// Shortest round-trip digits are laid out as Python prints floats. Values from 1e-4 up to just
// below 1e16 are written fixed with at least one decimal, as in 0.0001 and 9999999999999998.0.
// Values outside that range take an exponent of at least two digits, as in 1e-05 and 1e+16. Zero
// keeps its sign.
TEST(JsonFloat, ShortestDigitsInPythonLayout) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {70.0, "70.0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {1e-05, "1e-05"},
      {0.0001, "0.0001"},
      {-2.5e-7, "-2.5e-07"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {1.2345678901234568e17, "1.2345678901234568e+17"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {100.0, "100.0"},
      {123.456, "123.456"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::format_float(c.value), c.text) << c.text;
}

TEST(JsonString, EscapesAsciiByDefaultAndKeepsUtf8OnRequest) {
  const struct {
    std::string in;
    const char* escaped;
    const char* raw;
  } cases[] = {
      {"plain/slash", R"("plain/slash")", R"("plain/slash")"},
      {"q\"b\\", R"("q\"b\\")", R"("q\"b\\")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")", R"("\n\r\t\b\f")"},
      {"\x01\x1f", R"("\u0001\u001f")", R"("\u0001\u001f")"},
      {"\x7f", R"("\u007f")", "\"\x7f\""},
      {"caf\xc3\xa9", R"("caf\u00e9")", "\"caf\xc3\xa9\""},
      {"\xf0\x9f\x98\x80", R"("\ud83d\ude00")", "\"\xf0\x9f\x98\x80\""},
      {"bad\xff", R"("bad\ufffd")", "\"bad\xef\xbf\xbd\""},
      {"\xe2\x80\xa8", R"("\u2028")", "\"\xe2\x80\xa8\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::line(Json(c.in)), c.escaped) << c.escaped;
    EXPECT_EQ(json::line(Json(c.in), json::Ascii::kRaw), c.raw) << c.escaped;
  }
}

// kEscape writes every '/' as \/ and leaves the rest of the escaping to the chosen Ascii mode.
TEST(JsonString, EscapesSolidusOnRequest) {
  const auto literal = [](std::string_view in, json::Ascii ascii) {
    std::string out;
    json::append_string(out, in, ascii, json::Solidus::kEscape);
    return out;
  };
  EXPECT_EQ(literal("/a//b/", json::Ascii::kRaw), R"("\/a\/\/b\/")");
  EXPECT_EQ(literal("q\"\\/\n\x01"
                    "caf\xc3\xa9\xff",
                    json::Ascii::kRaw),
            "\"q\\\"\\\\\\/\\n\\u0001caf\xc3\xa9\xef\xbf\xbd\"");
  EXPECT_EQ(literal("/\xc3\xa9", json::Ascii::kEscape), R"("\/\u00e9")");
}

// pretty indents by two spaces and puts ": " after keys. line keeps everything on one line with ",
// " and ": ". compact drops all spaces and sorts keys. Every layout keeps member order except
// compact, keeps 2.0 as a float and writes empty containers as [] and {}.
TEST(JsonWriter, PrettyLineAndCompactLayouts) {
  const Json doc = json::parse(R"({"b": [1, 2.0, {}], "a": {"z": null, "y": []}, "c": true})");
  EXPECT_EQ(json::pretty(doc),
            "{\n"
            "  \"b\": [\n"
            "    1,\n"
            "    2.0,\n"
            "    {}\n"
            "  ],\n"
            "  \"a\": {\n"
            "    \"z\": null,\n"
            "    \"y\": []\n"
            "  },\n"
            "  \"c\": true\n"
            "}");
  EXPECT_EQ(json::line(doc), R"({"b": [1, 2.0, {}], "a": {"z": null, "y": []}, "c": true})");
  EXPECT_EQ(json::compact(doc), R"({"a":{"y":[],"z":null},"b":[1,2.0,{}],"c":true})");
  EXPECT_EQ(json::unindented(json::parse(R"([{"nome": "FORL\u00cc", "a": true}, []])"), json::Ascii::kRaw),
            "[\n{\n\"nome\": \"FORL\xc3\x8c\",\n\"a\": true\n},\n[]\n]");
  EXPECT_EQ(json::pretty(Json::array()), "[]");
  EXPECT_EQ(json::pretty(Json::object()), "{}");
}

// Keys sort by code point, not by UTF-16 unit. U+1F600 lands after U+FF41 even though its first
// surrogate, 0xD83D, is below 0xFF41.
TEST(JsonWriter, CompactSortsKeysByCodePoint) {
  Json doc = Json::object();
  doc["\xc3\xa9"] = 1;  // U+00E9
  doc["a"] = 2;
  doc["Z"] = 3;
  doc["\xf0\x9f\x98\x80"] = 4;  // beyond the BMP sorts last
  doc["\xef\xbd\x81"] = 5;      // U+FF41
  EXPECT_EQ(json::compact(doc), R"({"Z":3,"a":2,"\u00e9":1,"\uff41":5,"\ud83d\ude00":4})");
}

// Integers past both 64-bit ends, in either sign, come back digit for digit. An exponent too large
// for a double is refused rather than read.
TEST(JsonReader, KeepsWholeNumbersOfAnySizeExact) {
  for (const char* text :
       {"18446744073709551615", "-9223372036854775808", "123456789012345678901234567890", "-1844674407370955161600"}) {
    EXPECT_EQ(json::compact(json::parse(text)), text);
  }
  Json out;
  EXPECT_FALSE(json::try_parse("[1e400000000000000000000]", &out));
  // Only a whole number that is too large for the native integer types counts as a big integer.
  EXPECT_TRUE(json::is_big_integer(json::parse("123456789012345678901234567890")));
  EXPECT_FALSE(json::is_big_integer(json::parse("12")));
}

TEST(JsonReader, KeepsMemberOrderAndReportsFaults) {
  EXPECT_EQ(json::line(json::parse(R"({"z": 1, "a": 2})")), R"({"z": 1, "a": 2})");
  std::string error;
  Json out;
  EXPECT_FALSE(json::try_parse("{\"a\": }", &out, &error));
  EXPECT_FALSE(error.empty());
  // parse throws where try_parse returns false, including on invalid UTF-8 inside a string, which
  // the writers would instead replace.
  EXPECT_THROW(json::parse("[1,"), InvalidValueError);
  EXPECT_THROW(json::parse("\"\xff\""), InvalidValueError);
}

// The check without a value takes exactly the texts the reader takes.
TEST(JsonReader, ValidTakesWhatTryParseTakes) {
  // 512 levels is the deepest accepted, so 513 is the first depth refused.
  const std::string deep_512 = std::string(512, '[') + std::string(512, ']');
  const std::string deep_513 = std::string(513, '[') + std::string(513, ']');
  // Duplicate keys, big integers and outer whitespace are accepted. Empty input, trailing data,
  // comments, leading zeros and overlarge exponents are refused.
  const std::string texts[] = {"{}",
                               " [1, 2.5, \"x\", null, true] ",
                               "123456789012345678901234567890",
                               "{\"a\": 1, \"a\": 2}",
                               "\"\\u00e9\"",
                               deep_512,
                               "",
                               " ",
                               "[1,",
                               "{\"a\" 1}",
                               "[1] 2",
                               "[1e400000000000000000000]",
                               "\"\xff\"",
                               "[1] // note",
                               "{\"a\": 01}",
                               deep_513};
  for (const std::string& text : texts) {
    Json out;
    EXPECT_EQ(json::valid(text), json::try_parse(text, &out)) << text.substr(0, 40);
  }
  EXPECT_TRUE(json::valid(deep_512));
  EXPECT_FALSE(json::valid(deep_513));
}

// compact_raw keeps member order and UTF-8, unlike compact, but still escapes control characters.
TEST(JsonWriter, CompactRawKeepsOrderAndUtf8) {
  const Json doc =
      json::parse("{\"z\": [1, 2.5, null], \"a\": \"\u00e9\\n\\u0001\", \"big\": 123456789012345678901234567890}");
  EXPECT_EQ(json::compact_raw(doc),
            "{\"z\":[1,2.5,null],\"a\":\"\xc3\xa9\\n\\u0001\",\"big\":123456789012345678901234567890}");
}

// A key repeated within one object is refused at any depth. where gives the path of keys and array
// indexes down to that object, so a duplicate at the top level leaves it empty. The same key in
// sibling objects is fine.
TEST(JsonReader, UniqueRefusesRepeatedMembersAtAnyDepth) {
  struct Case {
    const char* text;
    const char* error;  // "" when accepted
    std::vector<std::string> where;
  };
  const std::vector<Case> cases = {
      {R"({"a": 1, "b": {"a": 2}})", "", {}},
      {R"({"cmd": "x", "cmd": "y"})", "duplicate field `cmd`", {}},
      {R"({"args": {"req": {"k": 1, "k": 2}}})", "duplicate field `k`", {"args", "req"}},
      {R"([0, {"x": [{}, {"q": 1, "q": 1}]}])", "duplicate field `q`", {"1", "x", "1"}},
      {R"([{"a": 1}, {"a": 1}])", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Json out;
    std::string error;
    std::vector<std::string> where;
    const bool ok = json::try_parse_unique(c.text, &out, &error, &where);
    // An empty expected error marks an accepted text.
    EXPECT_EQ(ok, *c.error == '\0');
    if (ok) {
      EXPECT_EQ(out, json::parse(c.text));
    } else {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(where, c.where);
  }
  Json out;
  std::string error;
  EXPECT_FALSE(json::try_parse_unique("{\"a\": }", &out, &error));
  // Syntax faults still carry the plain reader's line and column.
  EXPECT_NE(error.find("line 1, column"), std::string::npos) << error;
  EXPECT_TRUE(json::try_parse_unique("123456789012345678901234567890", &out));
  EXPECT_TRUE(json::is_big_integer(out));
}

// Each typed read yields nullopt when the member has another type, with no conversion: 5 is not
// text and 1.5 is not an int. get_texts keeps only the string items and yields nothing for a
// non-object.
TEST(JsonMembers, TypedReadsPassOverOtherTypes) {
  const Json doc = json::parse(R"({"t": "x", "n": 5, "f": 1.5, "b": true, "z": null, "l": ["a", 1, "b"]})");
  EXPECT_EQ(json::get_text(doc, "t"), "x");
  EXPECT_EQ(json::get_text(doc, "n"), std::nullopt);
  EXPECT_EQ(json::get_int(doc, "n"), 5);
  EXPECT_EQ(json::get_int(doc, "f"), std::nullopt);
  EXPECT_EQ(json::get_bool(doc, "b"), true);
  EXPECT_EQ(json::get_bool(doc, "z"), std::nullopt);
  EXPECT_EQ(json::get_texts(doc, "l"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(json::get_texts(Json(3), "l").empty());
}

// Arrays and objects nested `levels` deep, made of units that each open
// `per_unit` levels.
struct Nesting {
  std::string_view open, inner, close;
  std::size_t per_unit;
  // Makes levels / per_unit units, so a depth that is not a multiple of per_unit is rounded down.
  // For example, "[{\"a\":" with per_unit 2 at 512 levels repeats 256 times.
  std::string text(std::size_t levels) const {
    std::string out;
    for (std::size_t i = 0; i < levels / per_unit; ++i) out += open;
    out += inner;
    for (std::size_t i = 0; i < levels / per_unit; ++i) out += close;
    return out;
  }
};

TEST(JsonReader, RefusesNestingDeeperThan512Levels) {
  const std::string kTooDeep = "JSON nested deeper than 512 levels";
  for (const Nesting& nesting :
       {Nesting{"[", "", "]", 1}, Nesting{"{\"a\":", "1", "}", 1}, Nesting{"[{\"a\":", "null", "}]", 2}}) {
    SCOPED_TRACE(nesting.open);
    const Json deepest = json::parse(nesting.text(512));
    // The deepest accepted value survives a write and a second read.
    EXPECT_EQ(json::parse(json::pretty(deepest)), deepest);  // the writer and the copy cope with the deepest
    for (const std::size_t levels : {std::size_t{514}, std::size_t{100'000}}) {
      const std::string text = nesting.text(levels);
      std::string error;
      Json out;
      EXPECT_FALSE(json::try_parse(text, &out, &error));
      // Each entry point gives the same fixed message. parse with a file name prefixes "name: " to
      // that message only.
      EXPECT_EQ(error, kTooDeep);
      EXPECT_FALSE(json::try_parse_unique(text, &out, &error));
      EXPECT_EQ(error, kTooDeep);
      try {
        json::parse(text, "/v/p/proposals/x.json");
        ADD_FAILURE() << "no failure";
      } catch (const InvalidValueError& e) {
        EXPECT_EQ(std::string(e.what()), "/v/p/proposals/x.json: " + kTooDeep);
      }
    }
  }
  // Other faults keep the reader's own words, without the file.
  try {
    json::parse("[1,", "/v/x.json");
    ADD_FAILURE() << "no failure";
  } catch (const InvalidValueError& e) {
    EXPECT_EQ(std::string(e.what()).find("/v/x.json"), std::string::npos) << e.what();
  }
}

// keep_items keeps the first items of the named top-level array only, and every dropped item must
// still parse. max_values counts kept values. "[1, 2]" is the array plus two items, 3 values, and
// passes, while "[1, 2, 3]" makes 4. With keep_items 1 on five items, only the object, the array
// and 1 are counted. max_depth 2 refuses [[[]]], which has three levels.
TEST(JsonReader, RepliesKeepWhatTheirBoundsAllow) {
  struct Case {
    std::string text;
    json::ReplyBounds bounds;
    json::ReplyParse outcome;
    std::string kept;  // compact, or the error
  };
  const json::ReplyBounds trim2{.trimmed_member = "r", .keep_items = 2};
  const std::vector<Case> cases = {
      {R"({"r": [1, [2], {"a": [3]}, [4, {"b": 5}]], "s": [1, 2, 3]})", trim2, json::ReplyParse::kOk,
       R"({"r":[1,[2]],"s":[1,2,3]})"},
      // Only the top-level member is trimmed; what is dropped must still be JSON.
      {R"({"x": {"r": [1, 2, 3]}, "r": 5})", trim2, json::ReplyParse::kOk, R"({"r":5,"x":{"r":[1,2,3]}})"},
      {R"({"r": [1, 2, [3, }]})", trim2, json::ReplyParse::kInvalid, ""},
      {R"({"r": [1, 2, 12345678901234567890123, 4]})", trim2, json::ReplyParse::kOk, R"({"r":[1,2]})"},
      {"[1, 2, 3]", {.max_values = 3}, json::ReplyParse::kPastBounds, "more than 3 values"},
      {"[1, 2]", {.max_values = 3}, json::ReplyParse::kOk, "[1,2]"},
      {R"({"r": [1, 2, 3, 4, 5]})",
       {.trimmed_member = "r", .keep_items = 1, .max_values = 3},
       json::ReplyParse::kOk,
       R"({"r":[1]})"},
      {"[[[]]]", {.max_depth = 2}, json::ReplyParse::kPastBounds, "nested deeper than 2 levels"},
      {"[[]]", {.max_depth = 2}, json::ReplyParse::kOk, "[[]]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Json out;
    std::string error;
    // ASSERT stops the case on a wrong outcome before its output is compared.
    ASSERT_EQ(json::parse_reply(c.text, c.bounds, &out, &error), c.outcome) << error;
    if (c.outcome == json::ReplyParse::kOk) {
      EXPECT_EQ(json::compact(out), c.kept);
    } else if (c.outcome == json::ReplyParse::kPastBounds) {
      EXPECT_EQ(error, c.kept);
    }
  }
}

// Forwards every event of a streaming read to a writer.
class CopyingVisitor final : public json::StreamVisitor {
 public:
  // Holds the writer by reference, so the writer must outlive the visitor.
  explicit CopyingVisitor(json::PrettyWriter& out) : out_(out) {}
  void begin(bool object) override { out_.begin(object); }
  void key(const std::string& name) override { out_.key(name); }
  void value(Json value) override { out_.value(value); }
  void end() override { out_.end(); }

 private:
  json::PrettyWriter& out_;
};

TEST(JsonStreaming, ReadAndWrittenInPiecesGivesThePrettyTextAtEveryDepth) {
  const std::vector<std::string> texts = {
      R"({"project_id": "p", "items": [{"sha256": "aa", "n": [1, 2.5, {"x": null}]}, 7, [], {}], "z": {}})",
      R"([[], {}, [[]], {"a": {"b": []}}, "caf\u00e9 \ud83d\ude00", true, false, null])",
      R"({"big": 123456789012345678901234567890, "neg": -5, "f": 1e300, "s": "\n\t\"/"})",
      "[]",
      "{}",
      "\"alone\"",
      "12",
  };
  for (const std::string& text : texts) {
    // Whatever depth the reader splits at, from 0 to 4, the text written must equal the one-shot
    // pretty text.
    for (std::size_t depth = 0; depth <= 4; ++depth) {
      std::string written;
      json::PrettyWriter out([&](std::string_view piece) { written += piece; });
      CopyingVisitor copy(out);
      json::read_streaming(text, depth, copy);
      out.finish();
      EXPECT_EQ(written, json::pretty(json::parse(text))) << text << " at depth " << depth;
    }
  }
  // A list longer than one piece reaches the sink in several.
  std::string many = "[";
  for (int i = 0; i < 20000; ++i) many += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
  many += "]";
  std::vector<std::size_t> pieces;
  std::string written;
  json::PrettyWriter out([&](std::string_view piece) {
    pieces.push_back(piece.size());
    written += piece;
  });
  CopyingVisitor copy(out);
  json::read_streaming(many, 1, copy);
  out.finish();
  EXPECT_EQ(written, json::pretty(json::parse(many)));
  EXPECT_GT(pieces.size(), 2u);
  EXPECT_LE(*std::max_element(pieces.begin(), pieces.end()), std::size_t{1} << 17);
}

TEST(JsonStreaming, FaultsAreThoseOfTheWholeReader) {
  // Streaming faults must carry the same message as try_parse.
  for (const std::string text : {"[1,", "{\"a\" 1}", "[1] 2", ""}) {
    std::string error;
    Json out;
    ASSERT_FALSE(json::try_parse(text, &out, &error));
    std::string written;
    json::PrettyWriter writer([&](std::string_view piece) { written += piece; });
    CopyingVisitor copy(writer);
    try {
      json::read_streaming(text, 1, copy);
      ADD_FAILURE() << text << " was read";
    } catch (const InvalidValueError& e) {
      EXPECT_EQ(std::string(e.what()), error) << text;
    }
  }
  const Nesting deep{"[", "", "]", 1};
  // The 512-level limit holds regardless of the split depth, whether below it (1) or above it
  // (600).
  for (const std::size_t depth : {std::size_t{1}, std::size_t{600}}) {
    std::string written;
    json::PrettyWriter writer([&](std::string_view piece) { written += piece; });
    CopyingVisitor copy(writer);
    json::read_streaming(deep.text(512), depth, copy);
    EXPECT_THROW(json::read_streaming(deep.text(514), depth, copy), InvalidValueError);
  }
}

TEST(JsonWriter, RefusesValuesNoReaderWouldGive) {
  Json value = Json::array();
  // Builds 3001 levels in memory, deeper than any read allows, and the writer refuses it instead
  // of writing it.
  for (int i = 0; i < 3000; ++i) value = Json::array({std::move(value)});
  EXPECT_THROW(json::pretty(value), InvalidValueError);
}

TEST(JsonTruthy, FollowsPythonTruthiness) {
  // Null, false, numeric zero and empty texts, arrays and objects are false. A text "0" or an
  // array holding 0 is true.
  for (const char* falsy : {"null", "false", "0", "0.0", "\"\"", "[]", "{}"})
    EXPECT_FALSE(json::truthy(json::parse(falsy))) << falsy;
  for (const char* truthy : {"true", "1", "-1", "0.5", "\"0\"", "[0]", "{\"a\": null}"})
    EXPECT_TRUE(json::truthy(json::parse(truthy))) << truthy;
}

}  // namespace
}  // namespace mirn
