// Screenshot recognition through the headless driver, with a scripted
// helper that records the image it was given.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "common/base64.h"
#include "common/fs.h"
#include "common/text.h"
#include "testing/fixtures.h"

namespace mirn::desktop {
namespace {

using testing::LiveDriver;
using testing::TempDir;

// The helper does what the file `mode` says, after saving its argument and
// a copy of the image as rec/<time>-<pid>.path and .image. A test runs it
// hundreds of times, so it starts no process but cp.
class Recognition : public ::testing::Test {
 protected:
  // Every path the tests use lives under this one temporary folder.
  TempDir dir;
  Path rec = dir.path() / "rec";
  // Serves as XDG_RUNTIME_DIR; the driver's temporary image folder, temp_folder(), is created
  // under it.
  Path runtime = dir.path() / "run";
  std::map<std::string, std::string> env;

  void SetUp() override {
    std::filesystem::create_directories(rec);
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    // The helper names each record by EPOCHREALTIME, with its separator removed, plus its pid, so
    // sorting the names orders runs by start time. When no mode file exists, mode stays empty, no
    // case matches and the helper prints nothing.
    const Path helper = testing::write_executable(dir, "helper/mirn-vision-ocr", R"sh(#!/bin/bash
rec=')sh" + rec.native() + R"sh('
n=${EPOCHREALTIME/[.,]/}-$$
printf '%s' "$1" > "$rec/$n.path"
cp "$1" "$rec/$n.image"
mode=
{ read -r mode <"$rec/../mode"; } 2>/dev/null
case "$mode" in
  lines) echo 'loading model'; echo '{"text":"Giuseppe Rossi\nBari","lines":["Giuseppe Rossi","Bari"],"provider":"tesseract","confidence_notes":["provider tesseract"]}'; echo 'done' ;;
  indented) printf '  {"confidence_notes":[],"provider":"vision_mac","text":"x","lines":null}\r\n' ;;
  junk) echo 'no json {' ;;
  broken) echo '{"text": oops}' ;;
  trailing) echo '{"text":"a","provider":"p","confidence_notes":[]} more' ;;
  duplicate) echo '{"text":"a","text":"b","provider":"p","confidence_notes":[]}' ;;
  wrongtype) echo '{"text":"a","provider":"p","confidence_notes":"one"}' ;;
  noprovider) echo '{"text":"a","confidence_notes":[]}'; echo 'stderr line' >&2; exit 1 ;;
  emptyprovider) echo '{"text":"kept","lines":["kept"],"provider":"","confidence_notes":["n1"]}' ;;
  blank) echo '{"text":" ","lines":[],"provider":"tesseract","confidence_notes":["no text recognized"]}'; exit 0 ;;
  fail) echo 'the helper broke' >&2; exit 1 ;;
  silent) exit 0 ;;
  signal) printf 'dying' >&2; kill -9 $$ ;;
  sleep) exec sleep 600 ;;
esac
)sh");
    // Only these variables reach the driver; MIRN_VISION_OCR_BIN points the command at the
    // scripted helper.
    env = {{"PATH", "/usr/bin:/bin"},
           {"HOME", dir.path().native()},
           {"XDG_RUNTIME_DIR", runtime.native()},
           {"MIRN_VISION_OCR_BIN", helper.native()}};
  }
  // Writes dir/mode, which is the same file the helper reads as rec/../mode, so the next run takes
  // this case.
  void mode(const std::string& m) { dir.write("mode", m); }
  // The images the helper was given so far, as (path, bytes).
  std::vector<std::pair<std::string, std::string>> given() {
    std::vector<Path> runs;
    for (const auto& entry : std::filesystem::directory_iterator(rec))
      if (entry.path().extension() == ".path") runs.push_back(entry.path());
    // The sort puts runs in timestamp order, which later tests rely on when they pair the records
    // with their requests by index or take back().
    std::sort(runs.begin(), runs.end());
    std::vector<std::pair<std::string, std::string>> out;
    for (Path& run : runs) {
      // Each listed .path file exists, so the dereference holds; a missing .image copy (a failed
      // cp) yields "".
      const std::string path = *fs::Env::posix().read_regular_file(run);
      // replace_extension changes run in place, which is why the loop takes a non-const reference.
      out.emplace_back(path, fs::Env::posix().read_regular_file(run.replace_extension(".image")).value_or(""));
    }
    return out;
  }
  Path temp_folder() const { return runtime / "mirn" / "mirn-platform-ocr"; }
};

// Wraps text as args.imageBase64, the form every base64 request below uses.
Json base64_args(const std::string& text) { return Json{{"args", Json{{"imageBase64", text}}}}; }

TEST_F(Recognition, TheHelpersLastJsonLineIsTheResult) {
  const Path image = dir.write("card.png", "\x89PNG\r\n\x1a\nrest");
  LiveDriver driver(env, dir);
  const Json by_path = Json{{"args", Json{{"imagePath", image.native()}}}};
  struct Case {
    std::string mode;
    std::string result;
  };
  // The reply is compared as compact text, so key order counts, and "lines" is left out when the
  // helper gave null. Every unreadable output gives empty text, provider "unavailable" and the
  // reason as a note. A nonzero exit or signal adds a second note carrying the helper's stderr. An
  // empty provider keeps the text but is still reported as unavailable.
  const std::vector<Case> cases = {
      {"lines",
       R"({"text":"Giuseppe Rossi\nBari","provider":"tesseract","confidence_notes":["provider tesseract"],"lines":["Giuseppe Rossi","Bari"]})"},
      {"indented", R"({"text":"x","provider":"vision_mac","confidence_notes":[]})"},
      {"junk",
       R"({"text":"","provider":"unavailable","confidence_notes":["OCR sidecar JSON parse failed: parse error at line 1, column 2: syntax error while parsing value - invalid literal; last read: 'no'"]})"},
      {"broken",
       R"({"text":"","provider":"unavailable","confidence_notes":["OCR sidecar JSON parse failed: parse error at line 1, column 10: syntax error while parsing value - invalid literal; last read: '\"text\": o'"]})"},
      {"trailing",
       R"({"text":"","provider":"unavailable","confidence_notes":["OCR sidecar JSON parse failed: parse error at line 1, column 51: syntax error while parsing value - invalid literal; last read: '\"confidence_notes\":[]} m'; expected end of input"]})"},
      {"duplicate",
       R"({"text":"","provider":"unavailable","confidence_notes":["OCR sidecar JSON parse failed: duplicate field `text` at line 1 column 60"]})"},
      {"wrongtype",
       R"({"text":"","provider":"unavailable","confidence_notes":["OCR sidecar JSON parse failed: invalid type: string, expected a sequence at line 1 column 52"]})"},
      {"noprovider",
       R"({"text":"","provider":"unavailable","confidence_notes":["OCR sidecar JSON parse failed: missing field `provider` at line 1 column 34","sidecar exit exit status: 1: stderr line\n"]})"},
      {"emptyprovider",
       R"({"text":"kept","provider":"unavailable","confidence_notes":["n1","missing provider in sidecar JSON"],"lines":["kept"]})"},
      {"blank", R"({"text":" ","provider":"tesseract","confidence_notes":["no text recognized"],"lines":[]})"},
      {"fail",
       R"({"text":"","provider":"unavailable","confidence_notes":["empty OCR sidecar stdout","sidecar exit exit status: 1: the helper broke\n"]})"},
      {"silent", R"({"text":"","provider":"unavailable","confidence_notes":["empty OCR sidecar stdout"]})"},
      {"signal",
       R"({"text":"","provider":"unavailable","confidence_notes":["empty OCR sidecar stdout","sidecar exit signal: 9 (SIGKILL): dying"]})"},
  };
  for (const Case& c : cases) {
    mode(c.mode);
    EXPECT_EQ(json::compact_raw(driver.value("mirn_platform_ocr", by_path)), c.result) << c.mode;
  }
  // The helper got the file itself each time.
  for (const auto& [path, bytes] : given()) EXPECT_EQ(path, image.native());
}

TEST_F(Recognition, InputsAreCheckedBeforeAnyHelperRuns) {
  mode("lines");
  LiveDriver driver(env, dir);
  const auto notes = [&](const Json& args) {
    const Json v = driver.value("mirn_platform_ocr", Json{{"args", args}});
    EXPECT_EQ(v["provider"], "unavailable") << args;
    return json::compact_raw(v["confidence_notes"]);
  };
  std::filesystem::create_directories(dir.path() / "folder");
  EXPECT_EQ(notes(Json::object()), R"(["image_path or image_base64 required"])");
  EXPECT_EQ(notes(Json{{"imagePath", nullptr}, {"imageBase64", nullptr}}),
            R"(["image_path or image_base64 required"])");
  // A path that is present, even an empty one, is used and fails; the valid base64 beside it is
  // ignored.
  EXPECT_EQ(notes(Json{{"imagePath", ""}, {"imageBase64", "aGVsbG8="}}), R"(["empty path"])");
  EXPECT_EQ(notes(Json{{"imagePath", (dir.path() / "folder").native()}}),
            R"(["not a regular file: \")" + (dir.path() / "folder").native() + R"(\""])");
  // The ".." component is refused from the text alone, before anything is looked up on disk.
  EXPECT_EQ(notes(Json{{"imagePath", "/a/../b.png"}}), R"(["path traversal rejected: \"/a/../b.png\""])");
  // Cases with an empty note must succeed. Whitespace anywhere in the text is removed. A lowercase
  // data: prefix is stripped for png, jpeg and webp only. With "DATA:" or a gif prefix, the prefix
  // stays in the text and decoding fails at offset 4, the colon.
  const std::vector<std::pair<std::string, std::string>> texts = {
      {" \n\xc2\xa0", "empty image_base64"},
      {"aGVsbG8", "invalid image_base64: invalid length 7"},
      {"aGVsbG9=", "invalid image_base64: invalid padding"},
      {"aGVs bG8=\n\xc2\xa0", ""},  // blanks anywhere are removed
      {"data:image/png;base64,", "decoded image empty"},
      {"DATA:image/png;base64,aGVsbG8=", "invalid image_base64: invalid character at offset 4"},
      {"data:image/gif;base64,aGVsbG8=", "invalid image_base64: invalid character at offset 4"},
      {"data:image/jpeg;base64,aGVsbG8=", ""},
      {"  data:image/webp;base64,\naGVs\r\nbG8=  ", ""},
  };
  for (const auto& [text, note] : texts) {
    const Json v = driver.value("mirn_platform_ocr", base64_args(text));
    if (note.empty()) {
      EXPECT_EQ(v["provider"], "tesseract") << text;
    } else {
      EXPECT_EQ(v["confidence_notes"], Json::array({note})) << text;
    }
  }
  // Only the three accepted texts reached the helper, and all three decode to the same bytes;
  // every rejected case stopped before any run.
  EXPECT_EQ(given().size(), 3u);
  for (const auto& [path, bytes] : given()) EXPECT_EQ(bytes, "hello");

  // Both given: the path alone counts, even beside broken base64.
  const Path image = dir.write("shot.png", "png bytes");
  // With both fields given, the path is used and the broken base64 is never decoded.
  EXPECT_EQ(driver.value("mirn_platform_ocr",
                         Json{{"args", Json{{"imagePath", image.native()}, {"imageBase64", "%%%"}}}})["provider"],
            "tesseract");
  EXPECT_EQ(given().back().first, image.native());

  // Malformed arguments never reach the command.
  EXPECT_EQ(driver.error("mirn_platform_ocr", Json{{"args", "x"}}),
            "mirn_platform_ocr: argument args: invalid type: string, expected struct PlatformOcrArgs");
  EXPECT_EQ(driver.error("mirn_platform_ocr", Json{{"args", Json{{"imagePath", 5}}}}),
            "mirn_platform_ocr: argument args: invalid type: number, expected a string");
  EXPECT_EQ(driver.error("mirn_platform_ocr", Json::object()), "mirn_platform_ocr: missing argument args");
  // The folder exists and is empty, so each temporary image written for an accepted base64 run was
  // removed afterwards.
  EXPECT_TRUE(std::filesystem::is_empty(temp_folder()));
}

TEST_F(Recognition, LimitsCountTheTextAsReceived) {
  mode("silent");
  LiveDriver driver(env, dir);
  // 12 MiB of image is exactly 16 MiB of base64.
  std::string image = "\xff\xd8\xff";
  // The image is padded with 'j' to exactly 12 MiB; its leading bytes make the temporary file end
  // in .jpg.
  image.resize(12 << 20, 'j');
  const std::string text = base64::encode(image);
  // 12 MiB is 12,582,912 bytes, a multiple of 3, so the base64 needs no padding: 12,582,912 / 3 *
  // 4 = 16,777,216 characters, exactly 16 MiB.
  ASSERT_EQ(text.size(), 16u << 20);
  EXPECT_EQ(driver.value("mirn_platform_ocr", base64_args(text))["confidence_notes"],
            Json::array({"empty OCR sidecar stdout"}));
  ASSERT_EQ(given().size(), 1u);
  EXPECT_TRUE(given()[0].first.ends_with(".jpg")) << given()[0].first;
  EXPECT_EQ(given()[0].second, image);
  // One trailing space puts the text one byte over 16 MiB. It is refused before whitespace is
  // stripped and before any helper runs, as the unchanged count on the next line shows.
  EXPECT_EQ(driver.value("mirn_platform_ocr", base64_args(text + " "))["confidence_notes"],
            Json::array({"image too large for on-device OCR (try a smaller crop)"}));
  EXPECT_EQ(given().size(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(temp_folder()));
}

TEST_F(Recognition, TheTemporaryImageIsPrivateAndNamedByItsKind) {
  mode("silent");
  LiveDriver driver(env, dir);
  // Each byte pattern is paired with the extension its temporary file must get. Explicit lengths
  // keep the embedded NULs. Patterns that are not recognised fall back to png: a RIFF header
  // without the WEBP tag, GIF, an ftyp box, and the last entry, which differs from the jpg one in
  // its third byte.
  const std::vector<std::pair<std::string, std::string>> kinds = {
      {"\x89PNG\r\n\x1a\n....", "png"},
      {"\xff\xd8\xff\xe0", "jpg"},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "webp"},
      {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), "png"},
      {std::string("II*\0rest", 8), "tif"},
      {std::string("MM\0*rest", 8), "tif"},
      {"BMxxxx", "bmp"},
      {"GIF89a....", "png"},
      {std::string("\0\0\0\x18"
                   "ftypheic",
                   12),
       "png"},
      {"\xff\xd8\x00rest", "png"},
  };
  // One run per kind, in order; indexing seen[i] against kinds[i] relies on given() sorting the
  // runs by start time.
  for (const auto& [bytes, ext] : kinds) driver.value("mirn_platform_ocr", base64_args(base64::encode(bytes)));
  const auto seen = given();
  // Without a command word the program serves requests; "call" is the only subcommand, and its
  // args positional may be left out.
  ASSERT_EQ(seen.size(), kinds.size());
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const std::string& path = seen[i].first;
    // Temporary images sit directly in the driver's folder and are named shot-<something>.<ext>.
    EXPECT_TRUE(path.starts_with(temp_folder().native() + "/shot-")) << path;
    EXPECT_TRUE(path.ends_with("." + kinds[i].second)) << path;
    EXPECT_EQ(seen[i].second, kinds[i].first) << path;
  }
  struct stat st {};
  // lstat is used so that a link standing in the folder's place would be seen as a link rather
  // than followed.
  ASSERT_EQ(::lstat(temp_folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(std::filesystem::is_empty(temp_folder()));

  // A link in the folder's place refuses the image and writes nothing there.
  std::filesystem::remove(temp_folder());
  std::filesystem::create_directories(dir.path() / "planted");
  std::filesystem::create_symlink(dir.path() / "planted", temp_folder());
  EXPECT_EQ(driver.value("mirn_platform_ocr", base64_args("aGVsbG8="))["confidence_notes"],
            Json::array({"ocr cache dir: temporary folder is not private: " + temp_folder().native()}));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "planted"));
}

TEST_F(Recognition, AHungHelperIsEndedAndItsImageRemoved) {
  mode("sleep");
  // A one-second timeout against a helper that execs sleep 600; the reply must come after the
  // timeout, not after the sleep.
  env["MIRN_VISION_OCR_TIMEOUT"] = "1";
  LiveDriver driver(env, dir);
  EXPECT_EQ(driver.value("mirn_platform_ocr", base64_args("aGVsbG8="))["confidence_notes"],
            Json::array({"Vision OCR timed out after 1 s"}));
  // Even after a kill on timeout, the temporary image is removed.
  EXPECT_TRUE(std::filesystem::is_empty(temp_folder()));
}

// Every image of Debian's gdk-pixbuf test suite, as base64 and as a path.
TEST_F(Recognition, EveryImageOfTheGdkPixbufSuite) {
  const Path suite = "/usr/libexec/installed-tests/gdk-pixbuf";
  if (!fs::Env::posix().is_directory(suite)) GTEST_SKIP() << "gdk-pixbuf-tests is not installed";
  // Maps a file's extension to the extension its temporary copy must get; gif, tga, ico and ani
  // are not recognised by their bytes and fall back to png.
  const std::map<std::string, std::string> by_extension = {{"png", "png"}, {"jpg", "jpg"},  {"jpeg", "jpg"},
                                                           {"bmp", "bmp"}, {"tiff", "tif"}, {"gif", "png"},
                                                           {"tga", "png"}, {"ico", "png"},  {"ani", "png"}};
  std::vector<std::pair<Path, std::string>> images;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(suite)) {
    const std::string rel = std::filesystem::relative(entry.path(), suite).native();
    // Files under fail/ and randomly-modified/ are skipped, along with anything that is not a
    // regular file.
    if (!entry.is_regular_file() || rel.starts_with("test-images/fail/") ||
        rel.starts_with("test-images/randomly-modified/"))
      continue;
    // Drops the leading dot and lowercases the extension. The min keeps substr from throwing on an
    // empty extension: for "" it is substr(0), not substr(1).
    const std::string ext = text::lower(
        entry.path().extension().native().substr(std::min<std::size_t>(1, entry.path().extension().native().size())));
    const auto kind = by_extension.find(ext);
    if (kind == by_extension.end()) continue;
    // The one JPEG whose bytes do not begin as JPEGs do.
    images.emplace_back(entry.path(), entry.path().filename() == "bug775218.jpg" ? "png" : kind->second);
  }
  // Guards against a partial install silently shrinking the test.
  ASSERT_GT(images.size(), 200u);
  // A WebP made from one of them, and RIFF audio that is none.
  const Path png = suite / "test-image.png";
  const Path webp = dir.path() / "made.webp";
  // The WebP case is added only when cwebp exists and succeeds.
  if (process::run({.argv = {"cwebp", "-quiet", png.native(), "-o", webp.native()}}).exit_code == 0)
    images.emplace_back(webp, "webp");
  const Path wav = dir.path() / "sound.wav";
  process::run({.argv = {"/usr/bin/python3", "-c",
                         "import wave,sys\nw=wave.open(sys.argv[1],'wb')\nw.setnchannels(1)\nw.setsampwidth(2)\n"
                         "w.setframerate(8000)\nw.writeframes(b'\\0\\0'*800)\nw.close()",
                         wav.native()}});
  images.emplace_back(wav, "png");

  mode("silent");
  std::vector<std::string> lines;
  // Two requests per image, with ids 2i for base64 and 2i+1 for the path, all sent in one serve
  // session.
  for (std::size_t i = 0; i < images.size(); ++i) {
    const std::string bytes = *fs::Env::posix().read_regular_file(images[i].first);
    lines.push_back(testing::request_line(2 * i, "mirn_platform_ocr", base64_args(base64::encode(bytes))));
    lines.push_back(testing::request_line(2 * i + 1, "mirn_platform_ocr",
                                          Json{{"args", Json{{"imagePath", images[i].first.native()}}}}));
  }
  const auto result = testing::serve(lines, env, dir);
  ASSERT_EQ(result.replies.size(), lines.size());
  // Replies and runs come in any order: each record is matched by its bytes.
  std::map<std::string, std::set<std::string>> kinds_of_bytes;
  std::set<std::string> paths;
  for (const auto& [image, kind] : images) {
    kinds_of_bytes[*fs::Env::posix().read_regular_file(image)].insert(kind);
    // Direct paths are compared in canonical form, so the helper receives the resolved path of
    // each imagePath.
    paths.insert(std::filesystem::canonical(image).native());
  }
  std::size_t temporary = 0;
  std::set<std::string> direct;
  for (const auto& [path, bytes] : given()) {
    const auto kinds = kinds_of_bytes.find(bytes);
    ASSERT_NE(kinds, kinds_of_bytes.end()) << path;
    // Runs on files in the temporary folder came from base64 requests; all others came from
    // imagePath requests.
    if (path.starts_with(temp_folder().native())) {
      ++temporary;
      EXPECT_EQ(kinds->second.count(path.substr(path.rfind('.') + 1)), 1u) << path;
    } else {
      direct.insert(path);
    }
  }
  // There is exactly one temporary run per image, and the set of direct paths covers every image;
  // as a set, duplicate direct runs would not be counted twice.
  EXPECT_EQ(temporary, images.size());
  EXPECT_EQ(direct, paths);
  EXPECT_TRUE(std::filesystem::is_empty(temp_folder()));
}

}  // namespace
}  // namespace mirn::desktop
