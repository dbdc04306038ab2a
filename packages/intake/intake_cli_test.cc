// Black-box tests of the intake family: the real mirn in a temporary vault.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/hash.h"
#include "common/json.h"
#include "common/testing/harness.h"
#include "common/text.h"
#include "intake/manifest.h"

namespace mirn::intake {
namespace {

using testing::lines_of;

using testing::Path;
using testing::read_file;
using testing::RunResult;

// Builds the expected add line independently of the code under test, so any change to the output
// format must change this helper too. The tier defaults to family_private, the tier new content
// gets without --tier.
std::string added_line(const std::string& action, const std::string& name, const std::string& blob,
                       const std::string& kind, const std::string& sha, const std::string& tier = "family_private") {
  return action + " " + name + " \u2192 raw/" + blob + " kind=" + kind + " tier=" + tier +
         " sha256=" + sha.substr(0, 12) + "\u2026";
}

// Each test gets a fresh temporary vault holding project "p", plus a separate temporary directory
// for source files, so sources never sit inside the vault.
class Intake : public ::testing::Test {
 protected:
  void SetUp() override { vault.create_project("p"); }

  RunResult add(std::vector<std::string> args, const testing::RunOptions& options = {}) const {
    // Prepends the fixed "intake add --project p" prefix, so each test passes only paths and
    // options.
    args.insert(args.begin(), {"intake", "add", "--project", "p"});
    return vault.run(args, options);
  }
  // The name may contain subdirectories. Tests use this to give two sources the same base name in
  // different folders.
  Path file(const std::string& name, const std::string& bytes) const { return files.write(name, bytes); }
  Path raw() const { return vault.project("p") / "raw"; }
  std::vector<std::string> raw_names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(raw())) out.push_back(e.path().filename().string());
    // Sorted so comparisons do not depend on directory iteration order.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Reads the manifest file straight from disk rather than through `intake list`.
  Json manifest() const { return json::parse(read_file(vault.project("p") / "intake-manifest.json")); }
  RunResult read(const std::vector<std::string>& selector) const {
    std::vector<std::string> args{"intake", "read", "--project", "p"};
    args.insert(args.end(), selector.begin(), selector.end());
    return vault.run(args);
  }

  testing::TempVault vault;
  testing::TempDir files;
};

TEST_F(Intake, StoresAnExactCopyWithItsTimeAndPermissionsAndListsIt) {
  // The explicit length 12 is needed because the literal has an embedded NUL: "scan" (4) + NUL (1)
  // + 0xff (1) + space (1) + "bytes" (5) = 12. These bytes force a binary copy.
  const std::string bytes = std::string("scan\0\xff bytes", 12);
  const Path src = file("scans/Nonna.JPG", bytes);
  ::chmod(src.c_str(), 0640);
  // Sets both access and modification times, to 1,600,000,000 seconds. The blob's mtime is
  // compared against this value below.
  const timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  ::utimensat(AT_FDCWD, src.c_str(), times, 0);
  const std::string sha = hash::sha256_hex(bytes);

  const RunResult r = add({src.string(), "--tier", "public_tree", "--notes", "from zia"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The blob is named by its digest plus the source extension, with its case kept (".JPG"). The
  // kind comes from the name.
  EXPECT_EQ(r.out, added_line("stored", "Nonna.JPG", sha + ".JPG", "photo", sha, "public_tree") + "\n");
  EXPECT_EQ(r.err, "");

  const Path blob = raw() / (sha + ".JPG");
  EXPECT_EQ(read_file(blob), bytes);
  struct stat st {};
  ASSERT_EQ(::stat(blob.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000);
  EXPECT_EQ(raw_names(), std::vector<std::string>{sha + ".JPG"}) << "no temporary file is left behind";

  const RunResult list = vault.run({"intake", "list", "--project", "p"});
  ASSERT_EQ(list.status, 0) << list.err;
  // Exact layout: two-space indent and item keys in the order sha256, filename, kind,
  // declared_tier, notes.
  EXPECT_EQ(list.out, "{\n  \"project_id\": \"p\",\n  \"items\": [\n    {\n      \"sha256\": \"" + sha +
                          "\",\n      \"filename\": \"Nonna.JPG\",\n      \"kind\": \"photo\",\n"
                          "      \"declared_tier\": \"public_tree\",\n      \"notes\": \"from zia\"\n    }\n  ]\n}\n");
  // The listing is byte-identical to the stored file.
  EXPECT_EQ(read_file(vault.project("p") / "intake-manifest.json"), list.out);
}

// Worked name rules. "oral-history.txt" is oral despite .txt. Suffixes keep their case (".GED",
// ".Mp3") while kind matching ignores it. "README", ".bashrc" and "a." get no suffix. "..x" gets
// ".x", and "data.tar.XZ" keeps only ".XZ". Unrecognised extensions such as .csv and .XZ fall to
// kind text.
TEST_F(Intake, ExtensionAndKindFollowTheNameRules) {
  struct Case {
    std::string name;
    std::string blob_suffix;
    std::string kind;
  };
  const std::vector<Case> cases = {
      {"oral-history.txt", ".txt", "oral"},  // the name rule comes before the text extensions
      {"ORAL.md", ".md", "oral"},
      {"notes.pdf", ".pdf", "doc"},
      {"family.GED", ".GED", "doc"},
      {"nonno.Mp3", ".Mp3", "oral"},
      {"photo.heic", ".heic", "photo"},
      {"README", "", "text"},
      {".bashrc", "", "text"},
      {"a.", "", "text"},
      {"..x", ".x", "text"},
      {"data.tar.XZ", ".XZ", "text"},
      {"list.csv", ".csv", "text"},
  };
  std::vector<std::string> args;
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Distinct content per case, so each file is its own item. Each file also sits in its own
    // folder d<i>, so names like "README" cannot collide.
    const std::string bytes = "content " + std::to_string(i) + "\n";
    args.push_back(file("d" + std::to_string(i) + "/" + cases[i].name, bytes).string());
    const std::string sha = hash::sha256_hex(bytes);
    expected.push_back(added_line("stored", cases[i].name, sha + cases[i].blob_suffix, cases[i].kind, sha));
  }
  const RunResult r = add(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines_of(r.out), expected);
}

// Identical content makes one manifest item, but each spelling of the extension gets its own blob.
// "scan.jpg" is therefore "stored" even though ".JPG" already exists. The item takes the latest
// filename and notes, and omitting --notes writes "".
TEST_F(Intake, SameContentAgainIsOneItemWithTheLatestNameAndNotes) {
  const Path first = file("a/scan.JPG", "same");
  const Path second = file("b/scan.jpg", "same");
  const std::string sha = hash::sha256_hex("same");
  ASSERT_EQ(add({first.string(), "--notes", "first"}).status, 0);

  const RunResult again = add({first.string()});
  EXPECT_EQ(again.out, added_line("exists", "scan.JPG", sha + ".JPG", "photo", sha) + "\n");
  EXPECT_EQ(manifest()["items"][0]["notes"], "") << "an empty note replaces the older one";

  const RunResult other_case = add({second.string(), "--notes", "second"});
  EXPECT_EQ(other_case.out, added_line("stored", "scan.jpg", sha + ".jpg", "photo", sha) + "\n");
  EXPECT_EQ(raw_names(), (std::vector<std::string>{sha + ".JPG", sha + ".jpg"}));
  const Json items = manifest()["items"];
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["filename"], "scan.jpg");
  EXPECT_EQ(items[0]["notes"], "second");
}

// Re-adding without --tier keeps the stored tier, while an explicit --tier replaces it.
TEST_F(Intake, ContentTakenInAgainKeepsItsTierUnlessANewOneIsGiven) {
  const Path card = file("card.png", "ssn card");
  const std::string sha = hash::sha256_hex("ssn card");
  ASSERT_EQ(add({card.string(), "--tier", "identity_secret"}).status, 0);
  const auto tier = [&] { return manifest()["items"][0]["declared_tier"]; };

  EXPECT_EQ(add({card.string()}).out,
            added_line("exists", "card.png", sha + ".png", "photo", sha, "identity_secret") + "\n");
  EXPECT_EQ(tier(), "identity_secret");
  EXPECT_EQ(add({card.string(), "--tier", "public_tree"}).status, 0);
  EXPECT_EQ(tier(), "public_tree");
  // A stored tier that is no text at all gives way to the default.
  Json damaged = manifest();
  // A null tier stands for a damaged entry; the next add without --tier must fall back to
  // family_private.
  damaged["items"][0]["declared_tier"] = nullptr;
  vault.dir().write("p/intake-manifest.json", json::pretty(damaged) + "\n");
  EXPECT_EQ(add({card.string()}).status, 0);
  EXPECT_EQ(tier(), "family_private");
  std::string help;
  // The help words are joined with single spaces, so the phrase is found however the help text
  // wraps.
  for (const std::string& word : text::split_ws(vault.run({"intake", "add", "-h"}).out)) help += word + " ";
  EXPECT_NE(help.find("a file taken in again keeps its tier"), std::string::npos) << help;
}

// Re-adding a.txt updates it in place at index 0 instead of moving it behind b.txt.
TEST_F(Intake, ItemsKeepTheOrderInWhichContentFirstArrived) {
  const Path a = file("a.txt", "A"), b = file("b.txt", "B");
  ASSERT_EQ(add({a.string(), b.string()}).status, 0);
  ASSERT_EQ(add({a.string()}).status, 0);
  const Json items = manifest()["items"];
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["filename"], "a.txt");
  EXPECT_EQ(items[1]["filename"], "b.txt");
}

// The good path is listed first, so an add that copied as it went would have stored it. The test
// requires an empty raw/ and no manifest file. The error echoes each of these plain paths
// verbatim.
TEST_F(Intake, EveryPathIsCheckedBeforeAnythingIsStored) {
  const Path good = file("a.txt", "kept out");
  const Path folder = files.path() / "folder";
  std::filesystem::create_directories(folder);
  const Path dangling = files.path() / "dangling.txt";
  std::filesystem::create_symlink(files.path() / "nowhere", dangling);
  const Path fifo = files.path() / "pipe.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  for (const std::string& bad : std::vector<std::string>{(files.path() / "missing.txt").string(), folder.string(),
                                                         dangling.string(), fifo.string(), std::string("/dev/null")}) {
    SCOPED_TRACE(bad);
    const RunResult r = add({good.string(), bad});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: not a regular file: " + bad + "\n");
  }
  EXPECT_TRUE(raw_names().empty());
  EXPECT_FALSE(std::filesystem::exists(vault.project("p") / "intake-manifest.json"));
}

// The blob name and kind come from the link's name (alias.txt gives ".txt" and kind text, despite
// PDF bytes). The blob must be a regular copy, not a symlink.
TEST_F(Intake, ALinkToAFileStoresTheTargetBytesUnderTheLinkName) {
  const Path target = file("real.pdf", "%PDF-1.4\n");
  const Path link = files.path() / "alias.txt";
  std::filesystem::create_symlink(target, link);
  const std::string sha = hash::sha256_hex("%PDF-1.4\n");
  const RunResult r = add({link.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, added_line("stored", "alias.txt", sha + ".txt", "text", sha) + "\n");
  EXPECT_FALSE(std::filesystem::is_symlink(raw() / (sha + ".txt")));
}

TEST_F(Intake, UnknownProjectAndInvalidIdentifierAreRefused) {
  const Path a = file("a.txt", "A");
  const RunResult missing = vault.run({"intake", "add", "--project", "nope", a.string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "project not found: nope\n");

  // ".." is rejected as an invalid project_id with status 1, rather than being resolved as a path.
  const RunResult escape = vault.run({"intake", "add", "--project", "..", a.string()});
  EXPECT_EQ(escape.status, 1);
  EXPECT_NE(escape.err.find("invalid project_id"), std::string::npos) << escape.err;

  const RunResult list = vault.run({"intake", "list", "--project", "nope"});
  EXPECT_EQ(list.status, 1);
  EXPECT_EQ(list.err, "project not found: nope\n");

  // A project that has never taken anything in lists as an empty items array.
  const RunResult empty = vault.run({"intake", "list", "--project", "p"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "{\n  \"project_id\": \"p\",\n  \"items\": []\n}\n");
}

// Three damaged manifests: a top-level array, items that are not an array, and truncated JSON. add
// fails with status 1 and read --latest-text refuses with status 2, both with the same message.
// Since raw/ stays empty and the file is unchanged, the manifest is validated before any blob is
// copied.
TEST_F(Intake, ADamagedManifestRefusesAddsAndReadsAndStoresNothing) {
  const Path manifest_file = vault.project("p") / "intake-manifest.json";
  struct Case {
    std::string bytes;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"[]\n", "invalid manifest: " + manifest_file.string()},
      {"{\"items\": {}}\n", "invalid manifest items: " + manifest_file.string()},
      {"{\"items\": [", "invalid manifest: " + manifest_file.string()},
  };
  const Path a = file("a.txt", "A");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // The temporary stream is flushed and closed at the end of this statement, before the command
    // runs.
    std::ofstream(manifest_file, std::ios::binary | std::ios::trunc) << c.bytes;

    const RunResult added = add({a.string()});
    EXPECT_EQ(added.status, 1);
    EXPECT_EQ(added.err, c.message + "\n");
    EXPECT_TRUE(raw_names().empty()) << "a refused add stores nothing";
    EXPECT_EQ(read_file(manifest_file), c.bytes);

    const RunResult latest = read({"--latest-text"});
    EXPECT_EQ(latest.status, 2);
    EXPECT_EQ(latest.err, c.message + "\n");
  }
}

// A manifest that others wrote: the listing and an add give exactly what
// the loaded manifest gives, written the engine's way.
TEST_F(Intake, ListAndAddGiveWhatTheLoadedManifestGives) {
  const Path manifest_file = vault.project("p") / "intake-manifest.json";
  const Path a = file("a.txt", "A");
  const std::string sha = hash::sha256_hex("A");
  const std::vector<std::string> stored = {
      R"({"items":[7,{"sha256":"aa","x":{"y":[1,2.5]}},"s",[]],"meta":{"k":[],"\u00e9":{}},"n":123456789012345678901234})",
      R"({"note": "hand-made"})",
      R"({"project_id": "other", "items": [], "after": null})",
      // Taken in before, with members of its own.
      R"({"project_id":"p","items":[{"extra":true,"sha256":")" + sha + R"(","kind":7},{"sha256":")" + sha + R"("}]})",
      // A member named twice: the loaded manifest keeps the last value in the first place.
      R"({"items": [{"sha256": "bb"}], "x": 1, "items": []})",
  };
  for (const std::string& text : stored) {
    SCOPED_TRACE(text);
    std::ofstream(manifest_file, std::ios::binary | std::ios::trunc) << text;
    Manifest want = Manifest::from_json(json::parse(text), "p");
    const RunResult listed = vault.run({"intake", "list", "--project", "p"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, json::pretty(want.to_json()) + "\n");

    ASSERT_EQ(add({a.string()}).status, 0);
    // Mirrors what a plain add records: kind text from ".txt", the default tier and empty notes.
    want.upsert(ManifestItem{sha, "a.txt", "text", "family_private", ""});
    EXPECT_EQ(read_file(manifest_file), json::pretty(want.to_json()) + "\n");
    // Removing the blob lets the next case's add start from the same empty raw/.
    std::filesystem::remove(raw() / (sha + ".txt"));
  }
}

// A manifest of many items is never held as a value: adding to it and
// listing it cost little more memory than its text.
TEST_F(Intake, AddingToAndListingALargeManifestHoldLittleMoreThanItsText) {
  constexpr int kItems = 100'000;
  std::string text = "{\n  \"project_id\": \"p\",\n  \"items\": [";
  for (int i = 0; i < kItems; ++i) {
    text += std::string(i ? "," : "") + "\n    {\n      \"sha256\": \"" + hash::sha256_hex(std::to_string(i)) +
            "\",\n      \"filename\": \"scan-" + std::to_string(i) +
            ".jpg\",\n      \"kind\": \"photo\",\n      \"declared_tier\": \"family_private\",\n"
            "      \"notes\": \"\"\n    }";
  }
  text += "\n  ]\n}\n";
  ASSERT_EQ(json::pretty(json::parse(text)) + "\n", text) << "the engine's own layout";
  const Path manifest_file = vault.dir().write("p/intake-manifest.json", text);
  // Rounded down to whole KiB, which makes the bound slightly stricter.
  const long text_kib = static_cast<long>(text.size() / 1024);

  const auto [listed, list_kib] = vault.run_measuring_memory({"intake", "list", "--project", "p"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, text);
  if (!mirn::testing::kAddressSanitized) {
    EXPECT_LT(list_kib, 2 * text_kib) << "text " << text_kib << " KiB";
  }

  const Path a = file("a.txt", "A");
  const auto [added, add_kib] = vault.run_measuring_memory({"intake", "add", "--project", "p", a.string()});
  ASSERT_EQ(added.status, 0) << added.err;
  if (!mirn::testing::kAddressSanitized) {
    EXPECT_LT(add_kib, 2 * text_kib) << "text " << text_kib << " KiB";
  }
  const Json items = manifest()["items"];
  // 100,001 items: the new file is appended last and the first item is untouched.
  ASSERT_EQ(items.size(), std::size_t{kItems + 1});
  EXPECT_EQ(items[kItems]["filename"], "a.txt");
  EXPECT_EQ(items[0]["filename"], "scan-0.jpg");
}

// A 4096-byte prefix of 300,000-byte content sits under the right name, as an interrupted copy
// would leave it. The add must still report "stored" and rewrite the full bytes.
TEST_F(Intake, ATornBlobIsReplacedAndAnIntactOneIsLeftAlone) {
  const std::string bytes(300'000, 'x');
  const Path src = file("long.txt", bytes);
  const std::string sha = hash::sha256_hex(bytes);
  const Path blob = raw() / (sha + ".txt");
  // What an interrupted copy leaves under the content address.
  std::ofstream(blob, std::ios::binary) << bytes.substr(0, 4096);

  const RunResult r = add({src.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, added_line("stored", "long.txt", sha + ".txt", "text", sha) + "\n");
  EXPECT_EQ(read_file(blob), bytes);

  // Same size, wrong bytes: the name is checked against the content.
  std::string flipped = bytes;
  // Same size, one byte changed at offset 1000. A rewrite here shows the existing blob's content
  // is checked, not just its size.
  flipped[1000] = 'y';
  std::ofstream(blob, std::ios::binary | std::ios::trunc) << flipped;
  EXPECT_EQ(add({src.string()}).out.substr(0, 6), "stored");
  EXPECT_EQ(read_file(blob), bytes);

  struct stat before {};
  ASSERT_EQ(::stat(blob.c_str(), &before), 0);
  EXPECT_EQ(add({src.string()}).out.substr(0, 6), "exists");
  struct stat after {};
  ASSERT_EQ(::stat(blob.c_str(), &after), 0);
  // An unchanged inode shows the intact blob was left in place rather than replaced by a new file.
  EXPECT_EQ(after.st_ino, before.st_ino) << "an intact blob is not rewritten";
  EXPECT_EQ(raw_names(), std::vector<std::string>{sha + ".txt"});
}

// The invalid bytes 0xe9 and 0xff each become U+FFFD in the printed line, the manifest filename,
// the blob suffix and the notes, so all four agree. The item can still be read back by its digest.
TEST_F(Intake, BadBytesInNamesAndNotesStayConsistentAcrossBlobManifestAndOutput) {
  const Path src = file("caf\xe9.t\xfft", "note\n");
  const std::string sha = hash::sha256_hex("note\n");
  const RunResult r = add({src.string(), "--notes", "n\xff"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, added_line("stored", "caf\ufffd.t\ufffdt", sha + ".t\ufffdt", "text", sha) + "\n");
  EXPECT_TRUE(text::is_valid_utf8(r.out));
  const Json item = manifest()["items"][0];
  EXPECT_EQ(item["filename"], "caf\ufffd.t\ufffdt");
  EXPECT_EQ(item["notes"], "n\ufffd");
  EXPECT_EQ(raw_names(), std::vector<std::string>{sha + ".t\ufffdt"});

  const RunResult back = read({"--sha256", sha});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(json::parse(back.out)["text"], "note\n");
}

// Digests are accepted in upper case and with surrounding whitespace. 63 characters, a non-hex 'g'
// or a blank is status 2. An unknown digest is status 1 and shows 12 characters and an ellipsis. A
// photo is refused with status 2, and an empty --sha256 counts as no selector.
TEST_F(Intake, ReadChecksTheDigestAndTheItem) {
  const Path note = file("what-i-know.txt", "Nonno came from Lucca\n");
  const Path photo = file("p.png", "\x89PNG\r\n\x1a\n");
  const std::string note_sha = hash::sha256_hex("Nonno came from Lucca\n");
  const std::string photo_sha = hash::sha256_hex("\x89PNG\r\n\x1a\n");
  ASSERT_EQ(add({note.string(), photo.string()}).status, 0);
  const std::string absent(64, 'a');

  struct Case {
    std::vector<std::string> selector;
    int status;
    std::string err;
  };
  std::string upper = note_sha;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  const std::vector<Case> cases = {
      {{"--sha256", upper}, 0, ""},
      {{"--sha256", "  " + note_sha + "\t"}, 0, ""},
      {{"--sha256", note_sha.substr(1)}, 2, "sha256 must be 64 hex chars\n"},
      {{"--sha256", "g" + note_sha.substr(1)}, 2, "sha256 must be 64 hex chars\n"},
      {{"--sha256", " "}, 2, "sha256 must be 64 hex chars\n"},
      {{"--sha256", absent}, 1, "intake item not found: aaaaaaaaaaaa\u2026\n"},
      {{"--sha256", photo_sha}, 2, "refusing to read non-text intake kind='photo'\n"},
      {{}, 2, "error: --sha256 or --latest-text required\n"},
      {{"--sha256", ""}, 2, "error: --sha256 or --latest-text required\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector.empty() ? "(none)" : c.selector.back());
    const RunResult r = read(c.selector);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    // Only successful cases check the output. The keys come in the order ok, project_id, sha256,
    // filename, kind, text.
    if (c.status != 0) continue;
    EXPECT_EQ(r.out, "{\n  \"ok\": true,\n  \"project_id\": \"p\",\n  \"sha256\": \"" + note_sha +
                         "\",\n  \"filename\": \"what-i-know.txt\",\n  \"kind\": \"text\",\n"
                         "  \"text\": \"Nonno came from Lucca\\n\"\n}\n");
  }

  // With the manifest entry still present but its blob deleted, read fails with status 1 instead
  // of returning empty text.
  std::filesystem::remove(raw() / (note_sha + ".txt"));
  const RunResult gone = read({"--sha256", note_sha});
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(gone.err, "raw blob missing for " + note_sha.substr(0, 12) + "\u2026\n");
}

TEST_F(Intake, ReadBackNormalisesLineEndsAndBadBytesAndCutsLongNotes) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string text;
  };
  // 100,001 clefs must come back as 100,000, that is 400,000 bytes. So the limit counts
  // characters, not bytes, and no character is split.
  const std::string clef = "\U0001D11E";  // four bytes in UTF-8
  std::string clefs;
  for (int i = 0; i < 100'001; ++i) clefs += clef;
  std::string expected_clefs;
  for (int i = 0; i < 100'000; ++i) expected_clefs += clef;
  std::string accents;
  for (int i = 0; i < 150'000; ++i) accents += "\u00e8";
  // "a\r\nb\rc\n\r\n" becomes "a\nb\nc\n\n", converting both CRLF and a lone CR. 0xff and 0xfe
  // each give one U+FFFD, and the truncated 0xe2 0x82 gives a single one.
  const std::vector<Case> cases = {
      {"crlf.txt", "a\r\nb\rc\n\r\n", "a\nb\nc\n\n"},
      {"bad.txt", "ok \xff\xfe end \xe2\x82", "ok \ufffd\ufffd end \ufffd"},
      {"long.txt", accents, text::prefix(accents, 100'000)},
      {"clefs.md", clefs, expected_clefs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(add({file(c.name, c.bytes).string()}).status, 0);
    const RunResult r = read({"--sha256", hash::sha256_hex(c.bytes)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json::parse(r.out)["text"].get<std::string>(), c.text);
  }
}

// With nothing text-like, read prints a one-line object with "text": null, and a photo does not
// change that. A what-i-know note beats later plain text, and the name match ignores case. A newer
// note wins, and --sha256 is ignored alongside --latest-text.
TEST_F(Intake, LatestTextPrefersTheNewestTypedNoteThenTheNewestText) {
  const RunResult none = read({"--latest-text"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "{\"ok\": true, \"text\": null, \"project_id\": \"p\"}\n");

  ASSERT_EQ(add({file("p.png", "\x89PNG\r\n\x1a\n").string()}).status, 0);
  EXPECT_EQ(read({"--latest-text"}).out, none.out) << "photos are not text";

  ASSERT_EQ(add({file("old/What-I-Know.txt", "first note").string()}).status, 0);
  ASSERT_EQ(add({file("other.md", "later text").string()}).status, 0);
  EXPECT_EQ(json::parse(read({"--latest-text"}).out)["text"], "first note");

  ASSERT_EQ(add({file("new/what-i-know.txt", "second note").string()}).status, 0);
  const RunResult latest = read({"--latest-text", "--sha256", "ignored"});
  ASSERT_EQ(latest.status, 0) << latest.err;
  EXPECT_EQ(json::parse(latest.out)["text"], "second note");

  // Taking the first note in again keeps its first place in the manifest.
  ASSERT_EQ(add({file("old/What-I-Know.txt", "first note").string()}).status, 0);
  EXPECT_EQ(json::parse(read({"--latest-text"}).out)["text"], "second note");
}

// With no what-i-know note, the last text item in manifest order wins. "b.TXT" counts as text
// despite its upper-case extension, and the later PDF is skipped because its kind is doc.
TEST_F(Intake, LatestTextFallsBackToTheNewestTextItem) {
  ASSERT_EQ(
      add({file("a.txt", "older").string(), file("b.TXT", "newer").string(), file("c.pdf", "%PDF-1.4\n").string()})
          .status,
      0);
  EXPECT_EQ(json::parse(read({"--latest-text"}).out)["text"], "newer");
}

}  // namespace
}  // namespace mirn::intake
