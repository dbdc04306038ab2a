#include "ipc/path_guard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "common/testing/harness.h"
#include "common/testing/ucd.h"
#include "common/text.h"

namespace mirn::desktop {
namespace {

std::string error_of(const Expected<void>& e) { return e ? "" : e.error(); }

TEST(PathGuard, TraversalByEitherSeparator) {
  struct Case {
    std::string path, error;
  };
  const Case cases[] = {
      {"", "empty path"},
      {std::string("a\0b", 3), "NUL in path"},
      {"..", "path traversal rejected: \"..\""},
      {"../x", "path traversal rejected: \"../x\""},
      {"x/..", "path traversal rejected: \"x/..\""},
      {"a/../b", "path traversal rejected: \"a/../b\""},
      {"a\\..\\b", "path traversal rejected: \"a\\\\..\\\\b\""},
      {"..\\x", "path traversal rejected: \"..\\\\x\""},
      {"a/.../b", ""},
      {"..a", ""},
      {"/abs/path", ""},
      {"./x", ""},
      {"C:\\Users\\x", ""},
      {"~/x//y/", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(reject_path_traversal(c.path)), c.error) << c.path;
}

TEST(PathGuard, FilePathsExistingOrNot) {
  mirn::testing::TempDir dir;
  EXPECT_EQ(*validate_file_path("rel/none.txt", false), "rel/none.txt");
  EXPECT_EQ(validate_file_path(dir.path().native(), true).error(),
            "not a regular file: \"" + dir.path().native() + "\"");
  const auto file = dir.write("sub/f.txt", "x");
  std::filesystem::create_symlink(file, dir.path() / "link");
  EXPECT_EQ(*validate_file_path((dir.path() / "link").native(), true), std::filesystem::canonical(file).native());
  EXPECT_EQ(validate_file_path("a/../b", true).error(), "path traversal rejected: \"a/../b\"");
}

TEST(PathGuard, ProjectIdentifiers) {
  struct Case {
    std::string id, error;
  };
  const std::string two_byte_letters = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "\xc3\xa9";
    return s;
  }();
  const Case cases[] = {
      {"", "invalid project_id length: \"\""},
      {std::string(65, 'a'), "invalid project_id length: \"" + std::string(65, 'a') + "\""},
      {std::string(64, 'a'), ""},
      {"a", ""},
      {"9-x_y", ""},
      {"Ab", "invalid project_id first char: \"Ab\""},
      {"-a", "invalid project_id first char: \"-a\""},
      {"\xc3\xa9", "invalid project_id first char: \"\xc3\xa9\""},
      {two_byte_letters, "invalid project_id length: \"" + two_byte_letters + "\""},
      {"a b", "invalid project_id charset: \"a b\""},
      {"a.b", "invalid project_id charset: \"a.b\""},
      {"aB", "invalid project_id charset: \"aB\""},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(validate_project_id(c.id)), c.error) << c.id;
}

TEST(PathGuard, QuotedFormEscapesExactlyNonPrintableAndGraphemeExtend) {
  EXPECT_EQ(quoted_form("a\\b\"c\t\r\n"), "\"a\\\\b\\\"c\\t\\r\\n\"");
  EXPECT_EQ(quoted_form(std::string("\0", 1)), "\"\\0\"");
  EXPECT_EQ(quoted_form("\xc3\xa9 \xe2\x80\x8b"), "\"\xc3\xa9 \\u{200b}\"");
  const std::vector<std::string> category = mirn::testing::ucd_categories();
  const std::vector<bool> extend = mirn::testing::ucd_property("DerivedCoreProperties.txt", "Grapheme_Extend");
  const std::set<std::string> not_printable = {"Cc", "Cf", "Cs", "Co", "Cn", "Zl", "Zp", "Zs"};
  for (char32_t c = 0; c < mirn::testing::kUnicodeEnd; ++c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c == '\\' || c == '"' || c == '\t' || c == '\r' || c == '\n' || c == 0)
      continue;
    std::string one;
    text::append_utf8(one, c);
    const bool escaped = (not_printable.count(category[c]) && c != ' ') || extend[c];
    char hex[16];
    std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
    ASSERT_EQ(quoted_form(one), "\"" + (escaped ? std::string(hex) : one) + "\"")
        << std::hex << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace mirn::desktop
