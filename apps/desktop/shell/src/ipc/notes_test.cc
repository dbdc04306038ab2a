/*
 * Checks note staging, the choice of private folder and the file picker against a temporary tree.
 * Each test gets a 0700 runtime folder as XDG_RUNTIME_DIR and a tmp folder as TMPDIR. Notes
 * therefore land in run/mirn unless a test opens the runtime folder to others. The picker tests
 * swap in a dialog that answers from a preset list and records every request it gets.
 */
#include "ipc/notes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/fs.h"
#include "ipc/private_dir.h"
#include "testing/fixtures.h"

namespace mirn::desktop {
namespace {

using testing::TempDir;

class Notes : public ::testing::Test {
 protected:
  TempDir dir;
  Context ctx = testing::test_context(dir);
  Path runtime = dir.path() / "run";
  // The runtime folder must be 0700 to be used, and create_directories alone leaves whatever mode
  // the umask gives.
  void SetUp() override {
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    ctx.env["XDG_RUNTIME_DIR"] = runtime.native();
    ctx.env["TMPDIR"] = (dir.path() / "tmp").native();
    std::filesystem::create_directories(dir.path() / "tmp");
  }
  // Folds the error into the returned string, so each expectation compares a single value.
  std::string stage(const std::string& text, const std::optional<std::string>& filename) {
    auto path = stage_text_note(ctx, text, filename);
    return path ? *path : "error: " + path.error();
  }
};

// lstat reports a symlink itself, not its target, and only the permission bits are kept.
mode_t file_mode(const Path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST_F(Notes, ANoteIsStagedAsItsTextUnderASanitisedName) {
  const std::string path = stage("\n  Giuseppe Rossi, born 1882 in Bari  \n\n", std::nullopt);
  const Path folder = runtime / "mirn";
  ASSERT_TRUE(path.starts_with(folder.native() + "/mirn-note-")) << path;
  EXPECT_TRUE(path.ends_with("-what-i-know.txt")) << path;
  // Folder, "/", "mirn-note-" (10), a 36-character uuid, "-" and "what-i-know.txt" (15).
  EXPECT_EQ(path.size(), folder.native().size() + 1 + 10 + 36 + 1 + 15);
  // The text is stored byte for byte, with its surrounding blank lines untouched.
  EXPECT_EQ(*fs::Env::posix().read_regular_file(path), "\n  Giuseppe Rossi, born 1882 in Bari  \n\n");
  EXPECT_EQ(file_mode(path), 0600u);
  EXPECT_EQ(file_mode(folder), 0700u);
  // Staging again gives another path rather than reusing the first file.
  EXPECT_NE(stage("x", std::nullopt), path) << "every staging is a new file";

  // Each pair is a given name and the expected end of the path, starting at the "-" after the
  // uuid. The four-byte character becomes one "-" before ".txt".
  const std::vector<std::pair<std::optional<std::string>, std::string>> names = {
      {"my note", "-my-note.txt"},
      {"Caf\xc3\xa9 notes.txt", "-Caf--notes.txt"},
      {"NOTE.TXT", "-NOTE.TXT.txt"},
      {"a/b.txt", "-a-b.txt"},
      {"\xf0\x9f\x98\x80",
       "-"
       "-.txt"},
  };
  for (const auto& [filename, suffix] : names) {
    const std::string staged = stage("text", filename);
    EXPECT_TRUE(staged.ends_with(suffix)) << staged;
  }
  // With no name given, the default name already ends in ".txt" and is kept.
  EXPECT_EQ(note_file_name(std::nullopt), "what-i-know.txt");
}

TEST_F(Notes, RefusalsWriteNothing) {
  const std::string ascii(100'000, 'a');
  // A note of exactly 100000 bytes is accepted and written.
  EXPECT_FALSE(stage(ascii, std::nullopt).starts_with("error")) << "exactly the limit";
  const std::vector<std::pair<std::pair<std::string, std::optional<std::string>>, std::string>> cases = {
      {{"", std::nullopt}, "note text is empty"},
      {{" \n\t\u3000 ", std::nullopt}, "note text is empty"},
      {{std::string(200'000, ' '), std::nullopt}, "note text is empty"},
      {{ascii + "b", std::nullopt}, "note too long (max 100000 characters)"},
      {{"text", ""}, "invalid filename"},
      {{"text", ".hidden"}, "invalid filename"},
      {{"text", "a..b"}, "invalid filename"},
      {{"text", "../../etc/passwd"}, "invalid filename"},
  };
  // 50001 characters of two bytes each.
  const std::string two_byte_note = [] {
    std::string s;
    for (int i = 0; i < 50'001; ++i) s += "\xc3\xa8";
    return s;
  }();
  // 50001 characters are 100002 bytes, over the byte limit.
  EXPECT_EQ(stage(two_byte_note, std::nullopt), "error: note too long (max 100000 characters)");
  // Counted after the accepted note, so the comparison below covers only the refusals.
  const auto files_before = std::distance(std::filesystem::directory_iterator(runtime / "mirn"), {});
  for (const auto& [input, error] : cases) {
    EXPECT_EQ(stage(input.first, input.second), "error: " + error);
  }
  // No refused case added a file to the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(runtime / "mirn"), {}), files_before);
}

TEST_F(Notes, OnlyAPrivateFolderOfTheUserTakesNotes) {
  // A runtime folder that others may read: the user's own folder in TMPDIR.
  ::chmod(runtime.c_str(), 0755);
  // The fallback folder is TMPDIR/mirn-<effective uid>, created with mode 0700.
  const Path own = dir.path() / "tmp" / ("mirn-" + std::to_string(::geteuid()));
  EXPECT_TRUE(stage("x", std::nullopt).starts_with(own.native() + "/")) << stage("x", std::nullopt);
  EXPECT_EQ(file_mode(own), 0700u);

  std::filesystem::remove_all(own);
  std::filesystem::create_directories(dir.path() / "elsewhere");
  // A symlink in place of the folder is refused, even one pointing to a folder of the same user.
  std::filesystem::create_symlink(dir.path() / "elsewhere", own);
  EXPECT_EQ(stage("x", std::nullopt), "error: temporary folder is not private: " + own.native());
  std::filesystem::remove(own);

  std::filesystem::create_directories(own);
  ::chmod(own.c_str(), 0770);
  // A folder that its group may write to is refused.
  EXPECT_EQ(stage("x", std::nullopt), "error: temporary folder is not private: " + own.native());
  ::chmod(own.c_str(), 0700);
  // Only root can hand the folder to another uid, so other runs skip this case.
  if (::geteuid() == 0) {
    // A folder planted by another user.
    ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
    EXPECT_EQ(stage("x", std::nullopt), "error: temporary folder is not private: " + own.native());
  }
  // Nothing was written through the symlink.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "elsewhere"));

  // Without TMPDIR the system's folder.
  ctx.env.erase("TMPDIR");
  // A relative TMPDIR is not used either. With the runtime folder still 0755, the folder ends up
  // under /tmp.
  ctx.env["TMPDIR"] = "relative/tmp";
  auto folder = open_private_dir(ctx);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(folder->path(), Path("/tmp") / ("mirn-" + std::to_string(::geteuid())));
}

// A dialog that answers from a list and remembers what it was asked.
class FakeDialog : public FileDialog {
 public:
  // By default the answer holds an empty optional, which is the cancelled dialog.
  Expected<std::optional<std::vector<PickedFile>>> answer = std::optional<std::vector<PickedFile>>();
  std::vector<FileDialogRequest> asked;
  Expected<std::optional<std::vector<PickedFile>>> pick(const FileDialogRequest& request) override {
    asked.push_back(request);
    return answer;
  }
};

TEST_F(Notes, PickedFilesArePathsThatPassTheGuard) {
  auto dialog = std::make_shared<FakeDialog>();
  ctx.file_dialog = dialog;
  // A null opts means no options. Reading errors are prefixed "opts: " to tell them apart from
  // pick errors.
  const auto pick = [&](const Json& opts) -> std::string {
    std::optional<PickFilesOpts> read;
    if (!opts.is_null()) {
      auto r = read_pick_files_opts(opts);
      if (!r) return "opts: " + r.error();
      read = std::move(*r);
    }
    auto paths = pick_files(ctx, read);
    return paths ? json::compact_raw(*paths) : "error: " + paths.error();
  };

  EXPECT_EQ(pick(nullptr), "[]");  // cancelled
  EXPECT_EQ(dialog->asked.back().title, "Add files to Mirn inbox");
  dialog->answer = std::optional<std::vector<PickedFile>>({{"/home/u/a.png"}, {"/home/u/\xff.jpg"}});
  // The empty title is kept, the filter without extensions is dropped and the unknown "extra" is
  // ignored. The byte that is not valid UTF-8 comes back changed by sanitising.
  EXPECT_EQ(pick(json::parse(R"({"title": "", "filters": [{"name": "Images", "extensions": ["png", "jpeg"]},
      {"name": "None", "extensions": []}], "extra": 1})")),
            "[\"/home/u/a.png\",\"/home/u/\xef\xbf\xbd.jpg\"]");
  EXPECT_EQ(dialog->asked.back().title, "");
  ASSERT_EQ(dialog->asked.back().filters.size(), 1u);
  EXPECT_EQ(dialog->asked.back().filters[0].extensions, (std::vector<std::string>{"png", "jpeg"}));
  // The array form is read by position: the title, then the filters, each as [name, extensions].
  EXPECT_EQ(pick(json::parse(R"(["Pick", [["GEDCOM", ["ged"]]]])")),
            "[\"/home/u/a.png\",\"/home/u/\xef\xbf\xbd.jpg\"]");
  EXPECT_EQ(dialog->asked.back().title, "Pick");
  EXPECT_EQ(dialog->asked.back().filters[0].name, "GEDCOM");

  // One entry without a local path fails the whole pick.
  dialog->answer = std::optional<std::vector<PickedFile>>({{"/ok"}, {std::nullopt}});
  EXPECT_EQ(pick(nullptr), "error: invalid file path: not a local file");
  dialog->answer = std::optional<std::vector<PickedFile>>({{"/ok"}, {"/a/../b"}});
  EXPECT_EQ(pick(nullptr), "error: path traversal rejected: \"/a/../b\"");
  dialog->answer = unexpected(std::string("no display"));
  EXPECT_EQ(pick(nullptr), "error: no display");

  const std::size_t asked = dialog->asked.size();
  // In the last case the array's first element stands for the title, so a map there fails as
  // "expected a string".
  const std::vector<std::pair<std::string, std::string>> malformed = {
      {R"({"filters": [{"extensions": ["png"]}]})", "opts: missing field `name`"},
      {R"({"filters": [{"name": "x", "extensions": "png"}]})", "opts: invalid type: string, expected a sequence"},
      {R"({"filters": [{"name": "x", "extensions": [1]}]})", "opts: invalid type: number, expected a string"},
      {R"({"title": 5})", "opts: invalid type: number, expected a string"},
      {R"({"filters": {}})", "opts: invalid type: map, expected a sequence"},
      {R"("title")", "opts: invalid type: string, expected struct PickFilesOpts"},
      {R"([{"name": "x", "extensions": []}])", "opts: invalid type: map, expected a string"},
  };
  for (const auto& [opts, error] : malformed) EXPECT_EQ(pick(json::parse(opts)), error) << opts;
  // Malformed options fail while being read, before pick_files can ask the dialog.
  EXPECT_EQ(dialog->asked.size(), asked) << "no dialog for malformed options";

  // Without a dialog in the context, the pick fails instead of answering [].
  ctx.file_dialog = nullptr;
  EXPECT_EQ(pick(nullptr), "error: file dialog not available");
}

}  // namespace
}  // namespace mirn::desktop
