// htr submit, run as the real engine in a temporary vault.
#include <gtest/gtest.h>

#include <regex>

#include "common/json.h"
#include "common/testing/harness.h"
#include "htr/image_testing.h"

namespace mirn::htr {
namespace {

using Path = std::filesystem::path;
using mirn::testing::keys_of;
using mirn::testing::lines_of;
using mirn::testing::read_file;
using mirn::testing::RunResult;
using mirn::testing::TempVault;
using mirn::testing::testdata;

std::vector<Path> packets(const TempVault& vault) {
  std::vector<Path> out;
  const Path dir = vault.project("rossi") / "inbox/evidence";
  if (!std::filesystem::exists(dir)) return out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path());
  return out;
}

class HtrSubmit : public ::testing::Test {
 protected:
  void SetUp() override {
    vault.create_project("rossi");
    image = vault.root() / "scans/scan.jpg";
    std::filesystem::create_directories(image.parent_path());
    htr::testing::convert(
        {"-size", "1000x600", "xc:white", "-fill", "black", "-draw", "rectangle 10,10 90,50", image.string()});
  }
  RunResult submit(std::vector<std::string> extra = {}, mirn::testing::RunOptions options = {}) {
    std::vector<std::string> args = {"htr", "submit", "--project", "rossi", "--image", image.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    // emplace leaves any API key a caller already put in options.env untouched; only when the key
    // is absent is it added as nullopt, which the mock-mode expectations below rely on.
    options.env.emplace("TRANSKRIBUS_API_KEY", std::nullopt);
    return vault.run(args, options);
  }
  TempVault vault;
  Path image;
};

// A scan.txt beside the image supplies the mock transcript: its leading spaces and trailing
// newline are gone by the time it reaches result["transcript"].
TEST_F(HtrSubmit, LandsACandidatePacketBesideAPreparedCopy) {
  vault.dir().write("scans/scan.txt", "  Nato a Palermo il 4 marzo 1908\n");
  const RunResult r = submit({"--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> out = lines_of(r.out);
  std::smatch m;
  // With --json the first line is a human summary; the captures give the job id, the packet id and
  // the packet path, which the JSON and the packet file are then checked against.
  ASSERT_TRUE(std::regex_match(
      out[0], m, std::regex("htr job=(mock_[0-9a-f]{12}) mode=mock packet=(ep_mock_[0-9a-f]{12}) \u2192 (.*)")))
      << out[0];
  // The JSON result is everything after the first newline, so the summary line must stay a single
  // line.
  const Json result = json::parse(r.out.substr(r.out.find('\n') + 1));
  EXPECT_EQ(keys_of(result), (std::vector<std::string>{"job_id", "packet_id", "packet_path", "mode", "transcript",
                                                       "credits_charged", "credits_remaining"}));
  EXPECT_EQ(result["packet_path"], m[3].str());
  EXPECT_EQ(result["transcript"], "Nato a Palermo il 4 marzo 1908");
  // This run leaves a balance of 99 credits.
  EXPECT_EQ(result["credits_remaining"], 99);

  const std::string text = read_file(m[3].str());
  // The packet file must end in a closing brace followed by a newline.
  EXPECT_TRUE(text.ends_with("}\n"));
  const Json packet = json::parse(text);
  EXPECT_EQ(keys_of(packet), (std::vector<std::string>{"packet_id", "portal", "person_refs", "claim", "status",
                                                       "source", "added_by", "merge", "htr"}));
  EXPECT_EQ(packet["packet_id"], m[2].str());
  // No --person was passed, so the packet names only the placeholder ref.
  EXPECT_EQ(packet["person_refs"], Json::array({"@UNKNOWN@"}));
  EXPECT_EQ(packet["status"], "CANDIDATE");
  EXPECT_EQ(packet["source"]["local_path"], image.string());
  EXPECT_EQ(packet["source"]["ref"], "transkribus:" + m[1].str());
  // The retrieved field holds a bare date (four digits, two, two), with no time part.
  EXPECT_TRUE(std::regex_match(packet["source"]["retrieved"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\d)")));
  EXPECT_EQ(keys_of(packet["htr"]),
            (std::vector<std::string>{"job_id", "provider", "mode", "transcript", "credits_charged",
                                      "credits_remaining", "llm_nas", "preprocess"}));
  EXPECT_EQ(packet["htr"]["preprocess"]["path"], image.string() + ".prepped.png");
  // The prepared copy is scaled up by 2.5: the 1000 by 600 scan becomes 2500 wide and, as the next
  // check reads, 1500 high.
  EXPECT_EQ(packet["htr"]["preprocess"]["width"], 2500);
  EXPECT_EQ(htr::testing::read_grey(image.string() + ".prepped.png").height, 1500u);

  // The human gate takes it from here.
  const RunResult proposed = vault.run({"truth", "propose", "--project", "rossi", m[2].str()});
  EXPECT_EQ(proposed.status, 0) << proposed.err;

  // Again: a second packet with another id; the prepared copy is rewritten.
  const RunResult again = submit({"--person", "@I1@"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(packets(vault).size(), 2u);
  EXPECT_EQ(lines_of(again.out).size(), 1u);
}

// A key padded with spaces switches submit to the live_stub mode; its inner characters must appear
// nowhere in stdout, stderr or the packet, which records only key_present=yes.
TEST_F(HtrSubmit, TheLiveStubShowsNoKeyAnywhere) {
  mirn::testing::RunOptions options;
  const RunResult r = vault.run({"htr", "submit", "--project", "rossi", "--image", image.string(), "--json"},
                                {.env = {{"TRANSKRIBUS_API_KEY", " key-Q7x9 "}}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("mode=live_stub packet=ep_stub_"), std::string::npos);
  const Json packet = json::parse(read_file(packets(vault).at(0)));
  EXPECT_EQ(packet["claim"]["transcript"],
            "[live_stub HTR] key_present=yes image=scan.jpg.prepped.png \u2014 Transkribus REST not wired in v1; "
            "mock-shaped transcript only");
  for (const std::string& seen : {r.out, r.err, read_file(packets(vault).at(0))}) {
    EXPECT_EQ(seen.find("Q7x9"), std::string::npos);
  }
}

TEST_F(HtrSubmit, ALayoutFileGivesRegionsLinesAndItsTranscript) {
  // A PAGE layout file from testdata supplies regions, lines and text; the packet copies its five
  // lines and its region coordinates.
  const Path page = testdata("page-alto/kraken-page2013-explicit-reading-order.xml");
  const RunResult r = submit({"--page-xml", page.string(), "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json packet = json::parse(read_file(packets(vault).at(0)));
  EXPECT_EQ(packet["htr"]["layout_format"], "PAGE");
  EXPECT_EQ(packet["htr"]["lines"].size(), 5u);
  EXPECT_EQ(packet["htr"]["regions"][0]["coords"], "0,0 500,0 500,300 0,300");
  EXPECT_TRUE(packet["claim"]["transcript"].get<std::string>().starts_with("Line 1 in region 1\n"));
  // The claim's transcript and the htr transcript are the same string, taken from the layout's
  // text.
  EXPECT_EQ(packet["claim"]["transcript"], packet["htr"]["transcript"]);
  EXPECT_EQ(packet["htr"]["credits_charged"], 1);  // the recogniser still ran

  // Lines without text: the recogniser's transcript, the lists still copied.
  const Path empty = testdata("page-alto/kraken-page2013-https-ns-no-text.xml");
  const RunResult blank = submit({"--page-xml", empty.string(), "--json"});
  ASSERT_EQ(blank.status, 0) << blank.err;
  const Json result = json::parse(blank.out.substr(blank.out.find('\n') + 1));
  EXPECT_TRUE(result["transcript"].get<std::string>().starts_with("[mock HTR transcript] image=scan.jpg.prepped.png"));
}

TEST_F(HtrSubmit, FailuresAndTheirStatuses) {
  // The literal is split after the first escape so the letters that follow are not read as further
  // hex digits of it; the explicit length and the 64 appended zero bytes keep the embedded NULs in
  // the file.
  vault.dir().write("bin.png", std::string("\x7f"
                                           "ELF\x02\x01\x01",
                                           7) +
                                   std::string(64, '\0'));
  // Plain text under a .jpg name gets past the mime gate but is reported by the image reader as a
  // format it cannot read.
  vault.dir().write("notes.jpg", "Dear cousin, the records are in Palermo.\n");
  // TextRegion is never closed, and the parser's message, with its line and column, reaches stderr
  // whole.
  vault.dir().write("bad.xml", "<PcGts><TextRegion></PcGts>");
  const std::string root = vault.root().string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // the whole of standard error, or its start with "..."
  };
  // Bad inputs exit with 1 and a missing --image or --project exits with 2; every case must leave
  // stdout empty.
  const std::vector<Case> cases = {
      {{"--project", "rossi", "--image", root + "/none.jpg"}, 1, "image not found: " + root + "/none.jpg\n"},
      {{"--project", "nobody", "--image", image.string()}, 1, "project not found: nobody\n"},
      {{"--project", "rossi", "--image", root + "/bin.png"}, 1, "mime_gate: refused ..."},
      {{"--project", "rossi", "--image", root + "/notes.jpg"},
       1,
       "unreadable image: " + root + "/notes.jpg: not an image format that can be read\n"},
      {{"--project", "rossi", "--image", image.string(), "--page-xml", root + "/none.xml"},
       1,
       "layout XML not found: " + root + "/none.xml\n"},
      {{"--project", "rossi", "--image", image.string(), "--page-xml", root + "/bad.xml"},
       1,
       "error: mismatched tag: line 1, column 21\n"},
      {{"--project", "rossi"}, 2, "usage: ..."},
      {{"--image", image.string()}, 2, "usage: ..."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"htr", "submit"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = vault.run(args, {.env = {{"TRANSKRIBUS_API_KEY", std::nullopt}}});
    // c.args.back() labels a failing case by its last argument, usually the path under test.
    EXPECT_EQ(r.status, c.status) << c.args.back();
    // A trailing "..." turns the expectation into a prefix match on stderr, after those three
    // characters are dropped.
    if (c.err.ends_with("...")) {
      EXPECT_TRUE(r.err.starts_with(c.err.substr(0, c.err.size() - 3))) << r.err;
    } else {
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(r.out, "");
  }
  // Nothing was written but the prepared copy of the steps that got so far.
  EXPECT_TRUE(packets(vault).empty());
  // The binary and text files fail before any prepared copy is written.
  EXPECT_FALSE(std::filesystem::exists(root + "/bin.png.prepped.png"));
  EXPECT_FALSE(std::filesystem::exists(root + "/notes.jpg.prepped.png"));
  // The layout cases fail only after the image was prepared, so their copy remains.
  EXPECT_TRUE(std::filesystem::exists(image.string() + ".prepped.png"));  // left by the layout failures
}

// The files of the report declare gigabytes; refusing them costs a small run.
TEST_F(HtrSubmit, ImagesThatDeclareMoreThanTheyHoldAreRefusedCheaply) {
  // Each case pairs a crafted PNG with the exact reason the size scan gives for refusing it.
  const struct {
    const char* name;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"endless.png", htr::testing::png_with_endless_chunk(), "the PNG chunk 'tEXt' runs past the end of the file"},
      {"inflating.png", htr::testing::png_inflating_past_its_rows(),
       "the image data inflates past what 1000\u00d71000 pixels need"},
  };
  for (const auto& c : cases) {
    const Path file = vault.dir().write(c.name, c.bytes);
    // The run also reports its peak memory in KiB, so a refusal that first allocated what the
    // header declares would fail the bound below.
    const auto [r, peak_kib] =
        vault.run_measuring_memory({"htr", "submit", "--project", "rossi", "--image", file.string()},
                                   {.env = {{"TRANSKRIBUS_API_KEY", std::nullopt}}});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, "unreadable image: " + file.string() + ": " + c.reason + "\n");
    // 100 * 1024 KiB is 100 MiB, far below what the declared sizes would need.
    EXPECT_LT(peak_kib, 100 * 1024) << c.name;
    // Refusal comes before preparation, so no prepared copy is left behind.
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".prepped.png")) << c.name;
  }
  EXPECT_TRUE(packets(vault).empty());
}

TEST_F(HtrSubmit, AnEngineWithoutItsImageModuleSaysSo) {
  // A copy of the program with no lib/mirn beside it.
  mirn::testing::TempDir elsewhere;
  // The copy sits in bin/ of an empty directory, so no image module lies beside it.
  const Path program = elsewhere.path() / "bin/mirn";
  std::filesystem::create_directories(program.parent_path());
  std::filesystem::copy_file(mirn::testing::mirn_binary(), program);
  // --vault-root points the copy at the fixture's vault, letting the project and image resolve as
  // in the other tests.
  const RunResult r = mirn::testing::run_binary(program, {"--vault-root", vault.root().string(), "htr", "submit",
                                                          "--project", "rossi", "--image", image.string()});
  EXPECT_EQ(r.status, 1);
  // Without its module the engine reports the image as unreadable, and the message goes on to name
  // the module file it looked for.
  EXPECT_TRUE(r.err.starts_with("unreadable image: " + image.string() + ": image support not available (")) << r.err;
  EXPECT_NE(r.err.find("mirn-image.so"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace mirn::htr
