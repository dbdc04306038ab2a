/*
 * Tests read_request on raw text and the reply writer. read_text passes text through parse_strict
 * first, so parser and reader errors arrive as one error string compared per case. The writer
 * tests pin the envelope's member order, the sorting inside data and the code names.
 */
#include "ipc/types.h"

#include <gtest/gtest.h>

#include "ipc/record.h"

namespace mirn::desktop {
namespace {

Expected<MirnRequest> read_text(const std::string& text) {
  auto value = parse_strict(text);
  if (!value) return unexpected(value.error());
  return read_request(*value);
}

TEST(MirnRequestReader, ObjectAndArrayForms) {
  struct Case {
    std::string text;
    std::string error;  // "" when read
  };
  // The cases trace the reader's rules. Unknown object members are ignored. The array form takes 1
  // to 4 positional elements. Null projectId and vaultRoot are accepted, but null args is not.
  // Duplicate keys are refused at any depth, including inside args. A top level that is neither
  // object nor array is refused with its type.
  const Case cases[] = {
      {R"({"cmd": "project.list"})", ""},
      {R"({"cmd": "project.list", "projectId": null, "vaultRoot": null, "args": {}})", ""},
      {R"({"cmd": "project.list", "extra": 1})", ""},
      {R"(["project.list"])", ""},
      {R"(["truth.review", "p1", {"all": true}])", ""},
      {R"(["truth.review", null, {}, "/v"])", ""},
      {R"({"cmd": "project.list", "args": null})", "invalid type: null, expected a map"},
      {R"({"cmd": "project.list", "args": []})", "invalid type: sequence, expected a map"},
      {R"(["a", "b", {}, null, 5])", "invalid length 5, expected struct MirnRequest with 1 to 4 elements"},
      {R"([])", "invalid length 0, expected struct MirnRequest with 1 to 4 elements"},
      {R"({"cmd": "x", "cmd": "y"})", "duplicate field `cmd`"},
      {R"({"cmd": "x", "args": {"a": {"b": 1, "b": 2}}})", "duplicate field `b`"},
      {R"({"projectId": "p"})", "missing field `cmd`"},
      {R"({"cmd": 5})", "invalid type: number, expected a string"},
      {R"({"cmd": "x", "projectId": 5})", "invalid type: number, expected a string"},
      {R"({"cmd": "x", "vaultRoot": true})", "invalid type: boolean, expected a string"},
      {R"("project.list")", "invalid type: string, expected struct MirnRequest"},
      {R"(null)", "invalid type: null, expected struct MirnRequest"},
      {R"(true)", "invalid type: boolean, expected struct MirnRequest"},
      {R"(42)", "invalid type: number, expected struct MirnRequest"},
      {R"([5])", "invalid type: number, expected a string"},
  };
  for (const Case& c : cases) {
    const auto request = read_text(c.text);
    EXPECT_EQ(request ? "" : request.error(), c.error) << c.text;
  }
  // Array positions map to cmd, projectId, args and vaultRoot in that order.
  const auto array = *read_text(R"(["truth.review", "p1", {"all": true}, "/v"])");
  EXPECT_EQ(array.cmd, "truth.review");
  EXPECT_EQ(array.project_id, "p1");
  EXPECT_EQ(array.args, json::parse(R"({"all": true})"));
  EXPECT_EQ(array.vault_root, "/v");
  const auto bare = *read_text(R"({"cmd": "project.list"})");
  EXPECT_FALSE(bare.project_id);
  EXPECT_FALSE(bare.vault_root);
  EXPECT_EQ(bare.args, Json::object());
  // Truncated input fails in the parser, and its error reports the location.
  EXPECT_NE(read_text("{\"cmd\": ").error().find("line 1, column"), std::string::npos);
}

TEST(MirnResponseWriter, MembersInOrderAndDataSorted) {
  // Only data is re-keyed; the envelope keeps ok, data, meta. The large integer comes out with its
  // digits unchanged.
  const Json data = json::parse(R"({"z": 1, "a": {"y": [ {"b": 2, "a": 1} ], "x": 12345678901234567890123}})");
  EXPECT_EQ(json::compact_raw(to_json(succeed(data, MirnMeta{{"project", "list"}, 0, 7}))),
            R"({"ok":true,"data":{"a":{"x":12345678901234567890123,"y":[{"a":1,"b":2}]},"z":1},)"
            R"("meta":{"argv":["project","list"],"exitCode":0,"durationMs":7}})");
  // A default MirnMeta writes exitCode -1 and durationMs 0.
  EXPECT_EQ(json::compact_raw(to_json(succeed(nullptr, MirnMeta{}))),
            R"({"ok":true,"data":null,"meta":{"argv":[],"exitCode":-1,"durationMs":0}})");
  // The stderr member appears only through fail_with_stderr.
  EXPECT_EQ(json::compact_raw(to_json(fail_with_stderr("boom", "trace", MirnMeta{{}, 2, 3}))),
            R"({"ok":false,"error":{"code":"MIRN_EXIT","message":"boom","stderr":"trace"},)"
            R"("meta":{"argv":[],"exitCode":2,"durationMs":3}})");
  EXPECT_EQ(json::compact_raw(to_json(fail(ErrorCode::kWait, "wait failed: x", MirnMeta{}))),
            R"({"ok":false,"error":{"code":"WAIT","message":"wait failed: x"},)"
            R"("meta":{"argv":[],"exitCode":-1,"durationMs":0}})");
}

// The first matching phrase wins, and matching is case-sensitive.
TEST(MirnResponseWriter, RefusalCodesByTheirWords) {
  EXPECT_EQ(refusal_code("unknown command (fail closed): traversal"), ErrorCode::kUnknownCmd);
  EXPECT_EQ(refusal_code("path traversal rejected: \"..\""), ErrorCode::kPathTraversal);
  EXPECT_EQ(refusal_code("invalid tier: Traversal"), ErrorCode::kValidation);
}

}  // namespace
}  // namespace mirn::desktop
