/*
 * Tests packing with write_project_tar and extracting with extract_bundle_tar. A round trip is
 * checked against an independent Python tar reader, a pack must fail when a file shrinks while
 * read, and a table of unsafe members must each be refused with its message. Further tests cover
 * the expansion bound at its exact edge, name normalising with compressed archives, unreadable
 * input and Go's tar test archives. crafted_tar builds archives member by member, so members can
 * be arranged as a normal packer would not.
 */
#include "concierge/extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "common/fs.h"
#include "common/paths.h"
#include "common/process.h"
#include "common/testing/harness.h"
#include "concierge/errors.h"
#include "concierge/payload.h"
#include "concierge/tar_testing.h"
#include "concierge/testdata.h"

namespace mirn::concierge {
namespace {

namespace sfs = std::filesystem;
using ::mirn::testing::failure_of;
using ::mirn::testing::read_file;
using ::mirn::testing::TempDir;
using testing::crafted_tar;
using testing::Filter;
using testing::Member;

// Extracts bytes into <dir>/<id> in small pieces, as a decrypting reader would hand them out.
ExtractResult extract(const std::string& tar, const sfs::path& dir, const std::string& id = "") {
  // Hands out the archive 1000 bytes at a time, then an empty piece once at reaches the end, so
  // headers and contents span pieces.
  std::size_t at = 0;
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  // Closes the folder descriptor when the function ends, whether extraction returns or throws.
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } close{fd};
  return extract_bundle_tar(
      [&] {
        const std::string_view piece = std::string_view(tar).substr(at, 1000);
        at += piece.size();
        return piece;
      },
      fd, id);
}

std::string tar_of(const sfs::path& project, const std::string& id) {
  std::string tar;
  // The retention text and packed_at are fixed so the archive is the same on every run.
  write_project_tar({.project_id = id, .project = project, .retention_md = "keep until\n", .packed_at = 1},
                    [&](std::string_view b) { tar += b; });
  return tar;
}

// Every path below a folder with its kind and, for files, its bytes.
std::map<std::string, std::string> tree_kinds(const sfs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : sfs::recursive_directory_iterator(root)) {
    const std::string rel = e.path().lexically_relative(root).string();
    // Links are tested first so they are listed, not followed; comparing two such maps compares
    // paths, kinds and file bytes at once.
    if (e.is_symlink()) {
      out[rel] = "link:" + sfs::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      out[rel] = "dir";
    } else if (!e.is_regular_file()) {
      out[rel] = "special";
    } else {
      out[rel] = read_file(e.path());
    }
  }
  return out;
}

TEST(Payload, ArchivesInPathOrderSkipsSpecialFilesAndRoundTrips) {
  TempDir src, dst;
  const sfs::path p = src.path() / "rossi";
  // The tree mixes a nested file, a name that sorts between "a" and "a/b", a non-UTF-8 name, an
  // empty folder, a symbolic link and a FIFO.
  src.write("rossi/a/b", "inner");
  src.write("rossi/a-b", "dash");
  src.write("rossi/vault.json", "{}\n");
  src.write("rossi/raw/\xc3\xa8.txt", "utf8 name");
  src.write("rossi/raw/\xff\xfe.bin", std::string("\0\1\2", 3));
  sfs::create_directories(p / "empty");
  sfs::create_symlink("../vault.json", p / "raw/link");
  ASSERT_EQ(::mkfifo((p / "fifo").c_str(), 0600), 0);
  ::chmod((p / "a-b").c_str(), 0751);

  const std::string tar = tar_of(p, "rossi");
  const auto bundle = src.write("payload.tar", tar);
  // An independent reader lists the entries in order.
  process::Result listed =
      process::run({.argv = {"/usr/bin/python3", "-c",
                             "import sys, tarfile\n"
                             "for m in tarfile.open(sys.argv[1]):\n"
                             "  sys.stdout.buffer.write(m.name.encode('utf-8', 'surrogateescape') + b'\\n')",
                             bundle.string()}});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  // Entries come in path order with a folder's contents right after it (a/b before a-b), no FIFO
  // or link, and RETENTION.md last; the non-UTF-8 name is shown in the Python reader's rendering,
  // while the extracted tree below must keep the raw bytes.
  EXPECT_EQ(listed.out,
            "rossi/a\nrossi/a/b\nrossi/a-b\nrossi/empty\nrossi/raw\nrossi/raw/\xc3\xa8.txt\n"
            "rossi/raw/\xef\xbf\xbd\xef\xbf\xbd.bin\nrossi/vault.json\nrossi/RETENTION.md\n");

  EXPECT_EQ(extract(tar, dst.path()).top, "rossi");
  auto expected = tree_kinds(p);
  // Packing skipped the FIFO and the link, and RETENTION.md comes from the packer.
  expected.erase("fifo");
  expected.erase("raw/link");
  expected["RETENTION.md"] = "keep until\n";
  EXPECT_EQ(tree_kinds(dst.path() / "rossi"), expected);
  struct stat st {};
  ::stat((dst.path() / "rossi/a-b").c_str(), &st);
  // 0751 survives because it has no group or other write bits and the owner may execute.
  EXPECT_EQ(st.st_mode & 0777, 0751u);
}

TEST(Payload, AFileThatChangesWhileReadFailsThePack) {
  TempDir src;
  src.write("p/grows", std::string(3 << 20, 'x'));
  src.write("p/vault.json", "{}\n");
  std::size_t seen = 0;
  const std::string message = failure_of([&] {
    write_project_tar({.project_id = "p", .project = src.path() / "p", .retention_md = "", .packed_at = 1},
                      [&](std::string_view b) {
                        // True for exactly one chunk, the one taking the total past 1 MiB; the 3
                        // MiB file is then rewritten to 1 MiB, so the reader finds less than it
                        // expected.
                        if ((seen += b.size()) > (1 << 20) && seen - b.size() <= (1 << 20))
                          src.write("p/grows", std::string(1 << 20, 'y'));  // shrinks under the reader
                      });
  });
  EXPECT_EQ(message, "file changed while packing: " + (src.path() / "p/grows").string());
}

TEST(Extract, RefusesUnsafeMembersAndLeavesNothingOutside) {
  const Member top{"p", AE_IFDIR};
  const Member vault{"p/vault.json", AE_IFREG, "{}"};
  struct Case {
    std::vector<Member> members;
    std::string message;
  };
  // Each case runs in a fresh folder. The chain through p/a is only caught once p/b exists, by the
  // final recheck, and the self-link is refused as leaving the project.
  const std::vector<Case> cases = {
      {{top, {"/etc/passwd", AE_IFREG, "x"}}, "refused bundle member '/etc/passwd': absolute name"},
      {{top, {"p/../../x", AE_IFREG, "x"}}, "refused bundle member 'p/../../x': name with a \"..\" component"},
      {{top, {"p/dev", AE_IFCHR}}, "refused bundle member 'p/dev': device"},
      {{top, {"p/fifo", AE_IFIFO}}, "refused bundle member 'p/fifo': FIFO"},
      {{top, {"p/l", AE_IFLNK, "/etc"}}, "refused bundle member 'p/l': symbolic link to an absolute path"},
      {{top, {"p/l", AE_IFLNK, "../sibling/x"}}, "refused bundle member 'p/l': symbolic link leaves the project"},
      {{top, {"p/l", AE_IFLNK, "a/../../x"}}, "refused bundle member 'p/l': symbolic link leaves the project"},
      // A chain that only leaves once its later link exists.
      {{top, {"p/sub", AE_IFDIR}, {"p/a", AE_IFLNK, "b/../x"}, {"p/b", AE_IFLNK, "sub/.."}},
       "refused bundle member 'p/a': symbolic link leaves the project"},
      {{top, {"p/loop", AE_IFLNK, "loop"}}, "refused bundle member 'p/loop': symbolic link leaves the project"},
      {{top, {"p/d", AE_IFLNK, "."}, {"p/d/x", AE_IFREG, "x"}},
       "refused bundle member 'p/d/x': path through an extracted symbolic link"},
      {{top, vault, {"p/vault.json", AE_IFDIR}},
       "refused bundle member 'p/vault.json/': clashes with an earlier member of the same name"},
      {{top, {"p/h", AE_IFREG, "/etc/passwd", true}}, "refused bundle member 'p/h': hard link outside the bundle"},
      {{top, {"p/d", AE_IFDIR}, {"p/h", AE_IFREG, "p/d", true}},
       "refused bundle member 'p/h': hard link to something other than an earlier file"},
      {{{"p", AE_IFREG, "x"}}, "refused bundle member 'p': the bundle's top folder is not a folder"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    EXPECT_EQ(failure_of([&] { extract(crafted_tar(c.members), dir.path()); }), c.message);
    // No case may leave a file named x in the extraction folder, beside the project folder p.
    EXPECT_FALSE(sfs::exists(dir.path() / "x"));
  }
  // Types that the library reads as regular files: only '0' and the old NUL are.
  const std::string plain = crafted_tar({top, vault, {"p/c", AE_IFREG, "content"}});
  // Each header type is written onto an otherwise valid member and must be refused before p/c
  // exists.
  for (const char type : {'7', 'Z', 'Q'}) {
    TempDir dir;
    EXPECT_EQ(failure_of([&] { extract(testing::retyped(plain, "p/c", type), dir.path()); }),
              std::string("refused bundle member 'p/c': unsupported member type '") + type + "'");
    EXPECT_FALSE(sfs::exists(dir.path() / "p/c"));
  }
  TempDir old_tar;
  // The old NUL type flag is taken as a regular file.
  extract(testing::retyped(plain, "p/c", '\0'), old_tar.path());
  EXPECT_EQ(read_file(old_tar.path() / "p/c"), "content");
}

TEST(Extract, StopsWhereTheMembersExpandPastTheBound) {
  const std::string kib(1024, 'z');
  std::vector<Member> members = {{"p", AE_IFDIR}, {"p/a", AE_IFREG, kib}};
  // Twenty hard links to one 1 KiB file, each extracted as a copy.
  for (int i = 0; i < 20; ++i) members.push_back({"p/h" + std::to_string(i), AE_IFREG, "p/a", true});
  const std::string tar = crafted_tar(members, Filter::kGzip);
  const auto extract_within = [&](std::uint64_t bytes, const sfs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    // The whole archive in one piece, then an empty piece to end it.
    bool given = false;
    const std::string message = failure_of([&] {
      extract_bundle_tar(
          [&] {
            if (given) return std::string_view();
            given = true;
            return std::string_view(tar);
          },
          fd, "p", {}, {.bytes = bytes, .what = "the bound"});
    });
    ::close(fd);
    return message;
  };
  // 22 headers and 21 copies of the content: hard links count as the copies they make.
  const std::uint64_t needed = 22 * 512 + 21 * 1024;
  TempDir fits, past;
  // A total equal to the bound passes, and the last copy is complete.
  EXPECT_EQ(extract_within(needed, fits.path()), "<no failure>");
  EXPECT_EQ(read_file(fits.path() / "p/h19"), kib);
  // One byte less fails, and the message carries the bound's what and bytes.
  EXPECT_EQ(extract_within(needed - 1, past.path()),
            "refused bundle: it expands past the bound (" + std::to_string(needed - 1) + " bytes)");
}

TEST(Extract, TakesOneTopFolderSafelyAndReadsCompressedArchives) {
  // "./p/" and "p//raw/./a.txt" normalise to p and p/raw/a.txt; the copy, made after the
  // replacement, holds "second"; other/x lies outside the top folder and is skipped.
  const std::vector<Member> members = {
      {"./p/", AE_IFDIR},
      {"p//raw/./a.txt", AE_IFREG, "first", false, 06777},
      {"p/raw/a.txt", AE_IFREG, "second", false, 0400},  // a later file replaces an earlier one
      {"p/copy", AE_IFREG, "p/raw/a.txt", true},
      {"p/link", AE_IFLNK, "raw/a.txt"},
      {"other/x", AE_IFREG, "skipped"},
      {"p/vault.json", AE_IFREG, "{}"},
  };
  for (Filter f : {Filter::kNone, Filter::kGzip, Filter::kBzip2, Filter::kXz}) {
    TempDir dir;
    // "q" names the project folder while top still reports the archive's "p".
    EXPECT_EQ(extract(crafted_tar(members, f), dir.path(), "q").top, "p");
    EXPECT_EQ(tree_kinds(dir.path()), (std::map<std::string, std::string>{{"q", "dir"},
                                                                          {"q/raw", "dir"},
                                                                          {"q/raw/a.txt", "second"},
                                                                          {"q/copy", "second"},
                                                                          {"q/link", "link:raw/a.txt"},
                                                                          {"q/vault.json", "{}"}}));
    struct stat st {};
    ::lstat((dir.path() / "q/raw/a.txt").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0600u);  // owner read and write always; nothing else asked for
  }
  TempDir dir;
  // The first member is a file inside p with no folder member: p still becomes the top folder, and
  // 06777 is reduced to 0755.
  const std::string tar = crafted_tar({{"p/x", AE_IFREG, "x", false, 06777}});
  extract(tar, dir.path());
  struct stat st {};
  ::lstat((dir.path() / "p/x").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST(Extract, UnreadableArchivesFailWithTheirReason) {
  const std::string tar = crafted_tar({{"p/vault.json", AE_IFREG, std::string(5000, 'x')}});
  struct Case {
    std::string bytes;
    std::string message;
  };
  // Only the fixed prefix is compared, since the reason after it comes from the library; 1024 zero
  // bytes read as an archive with no members.
  const std::vector<Case> cases = {
      {"", "cannot read bundle archive: "},
      {std::string(1024, '\0'), "empty bundle tar"},
      {"PK\3\4 not a zip really", "cannot read bundle archive: "},
      {tar.substr(0, 2048), "cannot read bundle archive: "},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string message = failure_of([&] { extract(c.bytes, dir.path()); });
    EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
  }
}

// Go's tar test archives: every one is taken or refused with a message, never a crash.
TEST(Extract, GoTarSuiteImportsOrIsRefused) {
  MIRN_REQUIRE_CACHED("go-tar/pax.tar");
  int taken = 0, refused = 0;
  for (const auto& e : sfs::directory_iterator(testing::cached("go-tar")))
    for (const std::string& bytes : {read_file(e.path()), testing::rewrapped(read_file(e.path()), "top")}) {
      TempDir dir;
      const std::string message = failure_of([&] { extract(bytes, dir.path(), "p"); });
      if (message == "<no failure>") {
        ++taken;
        // A taken archive must leave every path inside dir/p.
        for (const auto& f : sfs::recursive_directory_iterator(dir.path()))
          EXPECT_TRUE(::mirn::paths::is_within(f.path(), dir.path() / "p")) << e.path();
      } else {
        ++refused;
        // A refused archive must fail with one of the extractor's own messages.
        EXPECT_TRUE(message.starts_with("refused bundle member") || message.starts_with("cannot read bundle archive") ||
                    message == "empty bundle tar")
            << e.path() << ": " << message;
      }
    }
  // Both outcomes must occur, so the suite exercises acceptance and refusal.
  EXPECT_GT(taken, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace mirn::concierge
