// The helper as the desktop runs it: one path in, one line out, whatever the
// path names.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "common/testing/harness.h"
#include "common/text.h"
#include "tests/run.h"

namespace mirn::vision_ocr {
namespace {

namespace fs = std::filesystem;
using namespace vision_ocr::testing;
using mirn::testing::TempDir;

// The notes for an image that decodes but yields no kept line: provider, the default eng+ita
// languages, then the no-text note. The very-short warning needs exactly one line, so it never
// appears here.
const std::vector<std::string> kNothingRead{"provider tesseract", "recognition_languages eng+ita",
                                            "no text recognized"};

Path odd(const std::string& name) { return fixtures() / "odd" / name; }

// Every failure, whatever its cause, still exits 0 with one line: provider unavailable, no text,
// no lines and exactly the given note. The label tags each assertion, so a failing table case
// names itself.
void expect_failure(const Outcome& run, const std::string& note, const std::string& label) {
  EXPECT_EQ(run.status, 0) << label;
  const OcrResult result = read_line(run);
  EXPECT_EQ(result.provider, "unavailable") << label;
  EXPECT_EQ(result.text, "") << label;
  EXPECT_TRUE(result.lines.empty()) << label;
  EXPECT_EQ(result.confidence_notes, std::vector<std::string>{note}) << label;
}

// Without a path the helper exits 2 and writes the usage twice: to standard error with a newline,
// and as the only note of a failure line without one.
TEST(HelperUsage, NoPathExitsTwoWithTheUsageOnBothStreams) {
  const Outcome r = run_helper({});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "usage: mirn-vision-ocr <image-path>\n");
  const OcrResult result = read_line(r);
  EXPECT_EQ(result.provider, "unavailable");
  EXPECT_EQ(result.confidence_notes, std::vector<std::string>{"usage: mirn-vision-ocr <image-path>"});
}

// Only argv[1] is read. Extra arguments leave the output byte-identical, while a leading --help is
// itself taken as a path and fails as not readable.
TEST(HelperUsage, OnlyTheFirstArgumentCounts) {
  const Outcome one = run_helper({odd("card.png").string()});
  EXPECT_EQ(read_line(one).provider, "tesseract");
  EXPECT_EQ(run_helper({odd("card.png").string(), "--help", "/nonexistent"}).out, one.out);
  expect_failure(run_helper({"--help", odd("card.png").string()}), "load failed: not readable: --help", "--help");
}

TEST(HelperFailures, EveryPathThatIsNoImageGivesItsLine) {
  const TempDir dir;
  const Path base = dir.path();
  ::mkfifo((base / "fifo.png").c_str(), 0600);
  fs::create_symlink(base / "nowhere.png", base / "broken.png");
  // Two links pointing at each other make open fail, just like a missing file.
  fs::create_symlink(base / "loop-b.png", base / "loop-a.png");
  fs::create_symlink(base / "loop-a.png", base / "loop-b.png");
  const std::string card = read_file(odd("card.png")), photo = read_file(odd("card.jpg"));
  std::string bad_crc = card;
  // Flipping bits of a byte inside the first IDAT chunk breaks its CRC while the header still
  // reads, so decoding rather than sniffing rejects it.
  bad_crc[card.find("IDAT") + 10] ^= 0x55;
  const Path oversized = dir.write("oversized.png", "");
  // One byte over kMaxFileBytes (268435456 + 1 = 268435457). The size comes from fstat before any
  // read, so the sparse file is never read.
  fs::resize_file(oversized, 256 * 1024 * 1024 + 1);  // sparse

  // Reasons follow load_image's order: regular file, byte size, format sniffing, declared size,
  // decoding. 60000x60000 exceeds kMaxSide 32767 on both sides. 40000x80 is only 3,200,000 pixels
  // but one side is too long. 7000x6000 has short sides, but its 42,000,000 pixels exceed
  // kMaxPixels.
  const struct {
    std::string label;
    Path path;
    std::string reason;  // after "load failed: "
  } cases[] = {
      {"empty path", "", "not readable: "},
      {"missing", base / "missing.png", "not readable: "},
      {"folder", base, "not readable: "},
      {"FIFO", base / "fifo.png", "not readable: "},
      {"device", "/dev/zero", "not readable: "},
      {"broken link", base / "broken.png", "not readable: "},
      {"looping link", base / "loop-a.png", "not readable: "},
      {"zero bytes", dir.write("zero.png", ""), "unsupported image format: "},
      {"text", dir.write("text.png", "Giuseppe Rossi, Bari\n"), "unsupported image format: "},
      {"PDF", dir.write("pdf.png", "%PDF-1.4\n1 0 obj\n<< >>\nendobj\n"), "unsupported image format: "},
      {"SVG", dir.write("svg.png", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" height=\"9\"/>"),
       "unsupported image format: "},
      {"HEIC",
       dir.write("heic.png", std::string("\0\0\0\x18"
                                         "ftypheic\0\0\0\0mif1heic",
                                         24)),
       "unsupported image format: "},
      {"truncated PNG", dir.write("cut.png", card.substr(0, card.size() / 2)), "no image at index 0: "},
      {"truncated JPEG", dir.write("cut.jpg", photo.substr(0, photo.size() / 2)), "no image at index 0: "},
      {"bad PNG CRC", dir.write("crc.png", bad_crc), "no image at index 0: "},
      {"animated WebP", odd("animated.webp"), "no image at index 0: "},
      {"oversized file", oversized, "image too large (268435457 bytes): "},
      {"60000 x 60000 header", odd("huge-header.png"), "image too large (60000x60000): "},
      {"40000 x 80 strip", odd("strip.png"), "image too large (40000x80): "},
      {"42 megapixels", odd("42-megapixels.png"), "image too large (7000x6000): "},
  };
  for (const auto& c : cases) {
    expect_failure(run_helper({c.path.string()}), "load failed: " + c.reason + c.path.string(), c.label);
  }
}

// Root ignores file permissions, so the helper runs as another user through setpriv. Others may
// traverse the directory, but the copy is owner-only, so open fails and reads as not readable.
TEST(HelperFailures, AFileItsUserMayNotReadIsNotReadable) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the helper as another user";
  const TempDir dir;
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const Path secret = dir.path() / "secret.png";
  fs::copy_file(odd("card.png"), secret);
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  const Outcome r =
      run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", helper().string(), secret.string()});
  expect_failure(r, "load failed: not readable: " + secret.string(), "unreadable");
}

// None of these files exist, so each run fails as not readable. The note, read back through the
// JSON reader, must equal the path after text::sanitize, whatever quoting, control or invalid
// bytes it holds.
TEST(HelperFailures, PathsComeBackThroughAJsonReaderAsGiven) {
  const TempDir dir;
  for (const std::string name : {"quote\".png", "back\\slash.png", "line\nfeed.png", "caf\xc3\xa9 / Forl\xc3\xac.png",
                                 "bad\xff\xfe.png", "tab\t\x01.png"}) {
    const std::string path = (dir.path() / name).string();
    // Invalid bytes are named as U+FFFD, one per bad sequence.
    expect_failure(run_helper({path}), "load failed: not readable: " + text::sanitize(path), path);
  }
}

// Decodable images with nothing legible are not failures: the provider stays tesseract and the
// notes are kNothingRead.
TEST(HelperRecognition, ImagesWithoutTextReadNothing) {
  for (const char* name : {"one-pixel.png", "blank.png"}) {
    const Outcome r = run_helper({odd(name).string()});
    EXPECT_EQ(r.status, 0) << name;
    const OcrResult result = read_line(r);
    EXPECT_EQ(result.provider, "tesseract") << name;
    EXPECT_EQ(result.text, "") << name;
    EXPECT_TRUE(result.lines.empty()) << name;
    EXPECT_EQ(result.confidence_notes, kNothingRead) << name;
  }
}

// TESSDATA_PREFIX decides which language data exists. With English only, the card is still read
// and the languages note names just eng. With none, Init fails and the note keeps the requested
// eng+ita.
TEST(HelperRecognition, NotesNameTheLanguagesThatLoaded) {
  const TempDir english, none;
  fs::copy_file("/usr/share/tesseract-ocr/5/tessdata/eng.traineddata", english.path() / "eng.traineddata");
  const Path card = odd("card.png");

  const Outcome r = run_helper({card.string()}, {{"TESSDATA_PREFIX", english.path().string()}});
  const OcrResult result = read_line(r);
  EXPECT_EQ(result.provider, "tesseract");
  ASSERT_GE(result.confidence_notes.size(), 2u);
  EXPECT_EQ(result.confidence_notes[1], "recognition_languages eng");
  EXPECT_EQ(result.lines.front(), "Giuseppe Rossi");

  expect_failure(run_helper({card.string()}, {{"TESSDATA_PREFIX", none.path().string()}}),
                 "vision failed: tesseract could not load language data (eng+ita)", "no language data");
}

// This helper is built with a 3 s limit. Its SIGALRM handler claims the line, writes the timeout
// failure and exits 0.
TEST(HelperGuard, ARecognitionPastItsDeadlineEndsWithItsLine) {
  // Layout analysis of this noise takes about a minute; the build under
  // test allows 3 s.
  expect_failure(run({deadline_helper().string(), odd("noise.png").string()}),
                 "vision failed: recognition timed out after 3 s", "deadline");
}

// The aborting build calls std::abort inside recognize. The fatal-signal handler writes the
// prebuilt crash line for that signal and exits 0.
TEST(HelperGuard, ACrashDuringRecognitionEndsWithItsLine) {
  expect_failure(run({aborting_helper().string(), odd("card.png").string()}),
                 "vision failed: recognition crashed (signal 6)", "abort");
}

}  // namespace
}  // namespace mirn::vision_ocr
