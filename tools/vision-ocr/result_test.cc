/*
 * Tests the result line's escaping, the two writers and their fallback lines, and failure_note.
 * written() collects a writer's output from a pipe. fails_to_format throws std::bad_alloc so that
 * the fallback branches run.
 */
#include "result.h"

#include <unistd.h>

#include <new>
#include <system_error>

#include <gtest/gtest.h>

#include "errors.h"

namespace mirn::vision_ocr {
namespace {

// What a writer puts on a descriptor.
template <class Write>
std::string written(Write write) {
  // The writer runs to completion before anything is read, so its output must fit in the pipe's
  // buffer or the test blocks.
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  write(fds[1]);
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  // Reads until end of file, which only comes because the write end was closed above.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  return out;
}

std::string fails_to_format(const OcrResult&) { throw std::bad_alloc(); }

TEST(ResultLine, EscapesOnlyWhatJsonNeedsAndTheSolidus) {
  const struct {
    std::string text;
    const char* literal;
  } cases[] = {
      {"Niccol\xc3\xb2 / Cefal\xc3\xb9", R"("Niccol)"
                                         "\xc3\xb2"
                                         R"( \/ Cefal)"
                                         "\xc3\xb9\""},
      {"\"q\" \\", R"("\"q\" \\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"bad\xff\xc3", "\"bad\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xf0\x9f\x87\xae\xf0\x9f\x87\xb9", "\"\xf0\x9f\x87\xae\xf0\x9f\x87\xb9\""},
  };
  for (const auto& c : cases) {
    // The same string in all three places lets one literal check the escaping of each field.
    const OcrResult result{.text = c.text, .lines = {c.text}, .provider = "tesseract", .confidence_notes = {c.text}};
    const std::string l = c.literal;
    EXPECT_EQ(format_line(result), "{\"confidence_notes\":[" + l + "],\"lines\":[" + l +
                                       "],\"provider\":\"tesseract\",\"text\":" + l + "}\n")
        << c.literal;
  }
}

TEST(ResultLine, BothWritersShareOneLayout) {
  const OcrResult done{.text = "a\nb", .lines = {"a", "b"}, .provider = "tesseract", .confidence_notes = {"x", "y"}};
  EXPECT_EQ(written([&](int fd) { emit_result(fd, done); }),
            R"({"confidence_notes":["x","y"],"lines":["a","b"],"provider":"tesseract","text":"a\nb"})"
            "\n");
  EXPECT_EQ(
      written([](int fd) { emit_error(fd, "load failed: not readable: /tmp/x"); }),
      R"({"confidence_notes":["load failed: not readable: \/tmp\/x"],"lines":[],"provider":"unavailable","text":""})"
      "\n");
  // failure() must equal a result with empty text and lines.
  EXPECT_EQ(format_line(failure("m")), format_line({.provider = "unavailable", .confidence_notes = {"m"}}));
}

TEST(ResultLine, AWriterThatCannotFormatWritesItsFixedLine) {
  // The fixed lines keep their unsorted key order, unlike format_line.
  EXPECT_EQ(written([](int fd) { emit_result(fd, OcrResult{.text = "t"}, fails_to_format); }),
            R"({"text":"","lines":[],"provider":"tesseract","confidence_notes":["json encode failed"]})"
            "\n");
  EXPECT_EQ(written([](int fd) { emit_error(fd, "m", fails_to_format); }),
            R"({"text":"","lines":[],"provider":"unavailable","confidence_notes":["error"]})"
            "\n");
}

// failure_note prefixes the stage. A system_error gives its category, code and message. Any thrown
// type that is not an exception gives "unknown error".
TEST(FailureNote, NamesTheStageAndDescribesEveryOtherError) {
  const auto note = [](auto error) { return failure_note(std::make_exception_ptr(error)); };
  EXPECT_EQ(note(load_failed("not readable: x")), "load failed: not readable: x");
  EXPECT_EQ(note(vision_failed("tesseract could not load language data (eng+ita)")),
            "vision failed: tesseract could not load language data (eng+ita)");
  EXPECT_EQ(note(std::system_error(ENOENT, std::generic_category())),
            "vision failed: generic code=2 No such file or directory");
  EXPECT_EQ(note(std::bad_alloc()), "vision failed: std::bad_alloc");
  EXPECT_EQ(note(42), "vision failed: unknown error");
}

}  // namespace
}  // namespace mirn::vision_ocr
