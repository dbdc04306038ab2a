/*
 * Tests repair_boundary three ways: a table of fixed inputs checked field by field, a depth check,
 * and a sweep that cuts real JSON files at every code point and gives the repairs to Python's json
 * module to confirm. The sweep and the Python script index the same way, because both count code
 * points rather than bytes, so a cut index means the same position on both sides.
 */
#include "extract/json_repair.h"

#include <gtest/gtest.h>

#include "common/process.h"
#include "common/testing/harness.h"
#include "common/text.h"

namespace mirn::extract {
namespace {

// Each row fixes all four result fields. Refusals expect the text back unchanged, and only rows
// with applied set differ in text. Empty input counts as not a truncated boundary.
TEST(RepairBoundary, AppendsOnlyTheMissingClosers) {
  const struct {
    std::string text;
    bool ok;
    std::string repaired;  // the text unchanged unless applied
    bool applied;
    std::string reason;
  } cases[] = {
      {R"({"a": [1, 2)", true, R"({"a": [1, 2]})", true, "appended boundary closers"},
      {"  [{\"k\": \"v\"}, [3\n", true, "[{\"k\": \"v\"}, [3]]", true, "appended boundary closers"},
      {R"({"a": "x]}\"y)", false, R"({"a": "x]}\"y)", false, "not a truncated json boundary"},
      {R"(]{"a": 1)", false, R"(]{"a": 1)", false, "not a truncated json boundary"},
      {R"({"a": [1})", false, R"({"a": [1})", false, "not a truncated json boundary"},
      {R"([1, 2,)", false, R"([1, 2,)", false, "closers did not yield valid json"},
      {R"({"a": tr)", false, R"({"a": tr)", false, "closers did not yield valid json"},
      {R"({"a": NaN)", false, R"({"a": NaN)", false, "closers did not yield valid json"},
      {" {\"a\": 1} ", true, " {\"a\": 1} ", false, "already valid json"},
      {"NaN", false, "NaN", false, "not a truncated json boundary"},
      {"0 HEAD\n1 CHAR UTF-8\n0 TRLR", false, "0 HEAD\n1 CHAR UTF-8\n0 TRLR", false, "gedcom — never auto-repair"},
      {"\n\t0 HEAD [", false, "\n\t0 HEAD [", false, "gedcom — never auto-repair"},
      {"", false, "", false, "not a truncated json boundary"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const JsonRepair r = repair_boundary(c.text);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.text, c.repaired);
    EXPECT_EQ(r.applied, c.applied);
    EXPECT_EQ(r.reason, c.reason);
  }
  // The JSON form must carry exactly these keys, in this order.
  EXPECT_EQ(testing::keys_of(repair_boundary("[").to_json()),
            (std::vector<std::string>{"ok", "text", "applied", "reason"}));
}

TEST(RepairBoundary, DeepNestingIsRefusedByTheReaderNotTheStack) {
  // A 100,000-deep prefix would need 100,000 closers; the refusal must come as a reason from the
  // reader rejecting that depth, while 300 levels still repair.
  const std::string deep(100'000, '[');
  const JsonRepair r = repair_boundary(deep);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.reason, "closers did not yield valid json");
  EXPECT_TRUE(repair_boundary(std::string(300, '[')).ok);
}

// iso-codes' JSON files cut at every character: Python's json module reads
// every repair, which only appends closers; every refusal leaves the text as
// it was; every cut just before a comma or a closer outside a string is
// repaired.
TEST(RepairBoundary, RepairsIsoCodesFilesCutAnywhere) {
  constexpr const char* kCheck = R"(
import json, sys
path, results = sys.argv[1], json.load(sys.stdin)
text = open(path, encoding="utf-8").read()
repaired = {cut: closers for cut, closers in results}
in_string = escaped = False
for i, c in enumerate(text):
    if not in_string and c in ",]}" and i not in repaired:
        print("cut at %d before %r not repaired" % (i, c)); sys.exit(1)
    if in_string:
        if escaped: escaped = False
        elif c == "\\": escaped = True
        elif c == '"': in_string = False
    elif c == '"': in_string = True
for cut, closers in results:
    if set(closers) - set("]}"):
        print("cut at %d appended %r" % (cut, closers)); sys.exit(1)
    json.loads(text[:cut].strip() + closers)
print(len(results))
)";
  for (const char* name : {"iso_3166-3.json", "iso_639-5.json", "iso_15924.json"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string("/usr/share/iso-codes/json/") + name;
    const std::string text = testing::read_file(path);
    // Decoding to code points keeps every cut on a character boundary, so no prefix ends inside a
    // UTF-8 sequence.
    const std::u32string chars = text::decode(text);
    Json repaired = Json::array();
    std::size_t bytes = 0;
    int refusals_changed = 0;
    // bytes is the byte length of the first cut code points, so prefix is exactly the text before
    // chars[cut]; the whole file is never offered as a prefix.
    for (std::size_t cut = 0; cut < chars.size(); ++cut) {
      const std::string_view prefix = std::string_view(text).substr(0, bytes);
      const JsonRepair r = repair_boundary(prefix);
      if (r.applied) {
        const std::string trimmed = text::strip(prefix);
        ASSERT_TRUE(r.ok);
        // The repair must begin with the trimmed prefix, so what follows it is only the appended
        // closers, and those are what Python receives with the cut index.
        ASSERT_EQ(r.text.compare(0, trimmed.size(), trimmed), 0) << "cut " << cut;
        repaired.push_back(Json::array({cut, r.text.substr(trimmed.size())}));
      } else if (r.text != prefix) {
        // A refusal that alters the text breaks the rule that refusals hand the text back as it
        // was.
        ++refusals_changed;
      }
      std::string one;
      text::append_utf8(one, chars[cut]);
      bytes += one.size();
    }
    EXPECT_EQ(refusals_changed, 0);
    process::Options o;
    o.argv = {"/usr/bin/python3", "-c", kCheck, path};
    o.stdin_data = repaired.dump();
    // Python re-parses every repaired prefix of the file, hence the long timeout.
    o.timeout_seconds = 300;
    const process::Result checked = process::run(o);
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
    // The script prints how many pairs it checked, which must equal the number sent.
    EXPECT_EQ(checked.out, std::to_string(repaired.size()) + "\n");
  }
}

}  // namespace
}  // namespace mirn::extract
