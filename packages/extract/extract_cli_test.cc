// The `extract` family through the real engine.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "common/json.h"
#include "common/process.h"
#include "common/testing/harness.h"

namespace mirn::extract {
namespace {

using ::mirn::testing::lines_of;
using ::mirn::testing::run_mirn;
using ::mirn::testing::RunOptions;
using ::mirn::testing::RunResult;
using ::mirn::testing::TempDir;

using namespace std::string_literals;

// Prefixes "extract" so that each call runs the family through the real binary.
RunResult extract(const std::vector<std::string>& args, const RunOptions& options = {}) {
  std::vector<std::string> argv = {"extract"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_mirn(argv, options);
}

// Reports the run's standard error when the exit status is not 0, then parses standard output
// either way.
Json json_of(const RunResult& r) {
  EXPECT_EQ(r.status, 0) << r.err;
  return json::parse(r.out);
}

RunOptions with_stdin(std::string data) {
  RunOptions o;
  o.stdin_data = std::move(data);
  return o;
}

TEST(ExtractCli, TheFamilyAndItsCommands) {
  const RunResult help = run_mirn({"--help"});
  // Four leading spaces match how the top-level help indents command names; the extract line must
  // fall between support and audit.
  const std::size_t at = help.out.find("    extract ");
  ASSERT_NE(at, std::string::npos) << help.out;
  EXPECT_LT(help.out.find("    support "), at);
  EXPECT_LT(at, help.out.find("    audit "));
  EXPECT_NE(help.out.find("offline extract helpers (paste, pdf-route, type-gate,", at), std::string::npos);
  const RunResult family = extract({"--help"});
  EXPECT_EQ(family.status, 0);
  for (const char* command : {"paste", "pdf-route", "type-gate", "find-verify"}) {
    EXPECT_NE(family.out.find(command), std::string::npos) << command;
  }
  const RunResult bare = extract({});
  // A bare family with no command is a usage error with status 2 and prints nothing to standard
  // output.
  EXPECT_EQ(bare.status, 2);
  EXPECT_EQ(bare.out, "");
}

TEST(ExtractCli, PastePrintsLinesOrJson) {
  // An empty paste still prints every field, with "(none)" wherever nothing was found and a note
  // that the paste was empty.
  const RunResult empty = extract({"paste"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(lines_of(empty.out),
            (std::vector<std::string>{"name: (none)", "place: (none)", "birth_year: (none)", "parents: (none)",
                                      "source_hint: unknown", "notes:", "  - empty paste"}));
  // Labeled Name and Birth lines fill the name, the year and the place, which keeps only the part
  // before the comma; the trailing word sets the source hint.
  const RunResult lines = extract({"paste", "Name: Niccolò Rossi\nBirth: 1890 in Forlì, Italy\nFamilySearch"});
  EXPECT_EQ(lines_of(lines.out),
            (std::vector<std::string>{"name: Niccolò Rossi", "place: Forlì", "birth_year: 1890", "parents: (none)",
                                      "source_hint: familysearch", "notes:", "  - name from labeled Name field",
                                      "  - birth year from labeled Birth field", "  - place from Birth line 'in/at'",
                                      "  - TENTATIVE — check every field before Save & open Find"}));
  // JSON keeps non-ASCII characters as they are; bytes that are not UTF-8 read as U+FFFD.
  for (const RunResult& r : {extract({"paste", "--json", "-"}, with_stdin("Name: Ni\xffo Rossi")),
                             extract({"paste", "--stdin", "--json"}, with_stdin("Name: Ni\xffo Rossi")),
                             extract({"paste", "--json", "Name: Ni\xffo Rossi"})}) {
    // All three ways of giving the text must agree: "-" as the argument, the --stdin switch, and
    // the text itself as the argument.
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\"name\": \"Ni\uFFFDo Rossi\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("TENTATIVE — check"), std::string::npos);
    // The key order is fixed and includes birth_date and notes, which the line output never
    // prints.
    EXPECT_EQ(testing::keys_of(json::parse(r.out)),
              (std::vector<std::string>{"name", "place", "birth_year", "birth_date", "parents", "notes", "source_hint",
                                        "confidence_notes"}));
  }
}

TEST(ExtractCli, PasteReadsNoMoreThanItsCap) {
  // An endless paste: the engine must stop reading at the cap and say so.
  process::Options o;
  // The shell pipes an endless stream from yes into the binary, passed in as $0, so the run
  // finishes only if the read stops at the cap.
  o.argv = {"/bin/sh", "-c", "yes 'Name: Marco Rossi' | \"$0\" extract paste --stdin --json",
            testing::mirn_binary().string()};
  // The timeout turns a read that never stops into a failed assertion instead of a hung test.
  o.timeout_seconds = 60;
  const process::Result r = process::run(o);
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Json parsed = json::parse(r.out);
  // The repeated line gives a name but no place or year, hence the note that lists both as
  // missing.
  EXPECT_EQ(parsed["name"], "Marco Rossi");
  // Just before the closing notes.
  EXPECT_EQ(
      parsed["confidence_notes"],
      Json({"name from labeled Name field", "paste cut to its first 1 MiB — check the rest by hand",
            "missing: place, birth_year — fill by hand", "TENTATIVE — check every field before Save & open Find"}));
}

TEST(ExtractCli, PasteSurvivesHostileText) {
  // Three stressing pastes: a mebibyte of spaces before one character; a short text with a NUL, a
  // line separator and bare carriage returns, whose explicit length of 28 keeps everything after
  // the NUL; and a mebibyte of repeated lines with an empty Name field.
  const std::vector<std::string> pastes = {
      std::string(1 << 20, ' ') + "x",
      std::string("Birth\0\u2028\r\r1890\rBari, Italy", 28),
      [] {
        std::string s;
        while (s.size() < (1 << 20)) s += "son of Carlo Rossi and\nBirth • 12 May 1890 • Bari, Italy\nName:\n";
        return s;
      }(),
  };
  for (const std::string& paste : pastes) {
    const RunResult r = extract({"paste", "--stdin", "--json"}, with_stdin(paste));
    ASSERT_EQ(r.status, 0) << r.err;
    // The test asks only for a clean exit and at least one confidence note; the field values are
    // not checked.
    EXPECT_FALSE(json::parse(r.out)["confidence_notes"].empty());
  }
}

// A zip archive (an empty one) and a Windows program, both named as pictures.
const std::string kZip = "PK\x05\x06"s + std::string(18, '\0');
const std::string kProgram = "MZ\x90\0\x03\0\0\0\x04\0\0\0\xff\xff\0\0"s + std::string(64, '\0');

// Leaves MIRN_MIME_GATE and the weights path unset. When classifier is false, MAGIC points at a
// missing database, so the sniffer has to use its fallback.
RunOptions gate_env(bool classifier) {
  RunOptions o;
  o.env["MIRN_MIME_GATE"] = std::nullopt;
  o.env["MIRN_PAGETYPE_WEIGHTS"] = std::nullopt;
  o.env["MAGIC"] = classifier ? std::nullopt : std::optional<std::string>("/nonexistent/magic.mgc");
  return o;
}

TEST(ExtractCli, TypeGateSniffsThePathFirst) {
  TempDir dir;
  const std::string zip = dir.write("scan.png", kZip).string();
  const std::string program = dir.write("photo.png", kProgram).string();
  const std::string fifo = (dir.path() / "pipe.png").string();
  // A named pipe named like a picture; it must be refused as not a file.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string act = "Atto di nascita n. 12";
  const struct {
    bool classifier;
    std::string path;
    std::string reason;
  } cases[] = {
      {true, zip, "mime_refuse:zip"},  // archives are refused only where the classifier names them
      {false, zip, "criteria:birth"},
      {true, program, "mime_refuse:pebin"},
      {false, program, "mime_refuse:magic_byte_executable"},
      {true, fifo, "mime_refuse:not_a_file"},
      {false, dir.path().string(), "mime_refuse:not_a_file"},
      {false, (dir.path() / "gone.png").string(), "mime_refuse:not_a_file"},
  };
  // Every case gives birth-act text, so any label other than birth shows that the path check
  // overruled the text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + (c.classifier ? " (classifier)" : " (fallback)"));
    const Json r = json_of(extract({"type-gate", "--text", act, "--path", c.path}, gate_env(c.classifier)));
    EXPECT_EQ(r["reason"], c.reason);
    EXPECT_EQ(r["label"], c.reason == "criteria:birth" ? "birth" : "junk");
    // The sniffer result echoes the path as it was given.
    EXPECT_EQ(r["sniffer"]["path"], c.path);
  }
  // The human form of a refused page reads junk with action skip and still reports the criteria
  // backend.
  const RunResult human = extract({"type-gate", "--human", "--text", act, "--path", zip}, gate_env(true));
  EXPECT_EQ(human.out, "label=junk action=skip backend=criteria\n");
}

TEST(ExtractCli, TypeGateOpensPathsByTheirBytesAndNeverTheWeights) {
  TempDir dir;
  // The file name holds a byte that is not UTF-8. The sniffer must still open the file by its raw
  // bytes, while the path it reports shows U+FFFD.
  const std::string odd = dir.write("p\xff.txt", "plain words").string();
  const Json sniffed = json_of(extract({"type-gate", "--text", "indice", "--path", odd}, gate_env(false)));
  EXPECT_EQ(sniffed["sniffer"]["ok"], true);
  EXPECT_EQ(sniffed["sniffer"]["path"], (dir.path() / "p\uFFFD.txt").string());
  // A named pipe as the weights would hold any reader that opened it.
  const std::string fifo = (dir.path() / "weights.bin").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  RunOptions o = gate_env(false);
  // The weights path is a pipe. The pagetype_missing backend shows the classifier fell back
  // without using it, and the death label comes from the text alone.
  o.env["MIRN_PAGETYPE_WEIGHTS"] = fifo;
  o.stdin_data = "ATTI DI MORTE 1901";
  const Json r = json_of(extract({"type-gate", "--text", "-"}, o));
  EXPECT_EQ(r["label"], "death");
  EXPECT_EQ(r["backend"], "pagetype_missing");
  EXPECT_EQ(r["reason"], "pagetype_missing:death");
}

TEST(ExtractCli, TypeGateReadsAtMostAMebibyteOfText) {
  // The birth phrase opens the page and the death phrase lies past the first mebibyte, so only a
  // cut page yields birth.
  const std::string page = "Atto di nascita " + std::string(1 << 20, 'x') + " atto di morte";
  const RunResult r = extract({"type-gate", "--stdin", "--human"}, with_stdin(page));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "label=birth action=transkribus_queue backend=criteria\n");
  EXPECT_EQ(r.err, "extract type-gate: page text cut to its first 1 MiB\n");
}

TEST(ExtractCli, PdfRouteRoutesAFileAndNormalisesItsPath) {
  TempDir dir;
  const std::string words =
      "Atto di nascita numero dodici, Comune di Padula, provincia di Salerno, "
      "anno millenovecentouno, dinanzi a me Ufficiale dello Stato Civile";
  // A minimal PDF with the words in one text-showing operator, which route_pdf reads as
  // extractable text.
  const std::string pdf = dir.write("act.pdf", "%PDF-1.4\nBT (" + words + ") Tj ET\n%%EOF\n").string();
  const Json routed = json_of(extract({"pdf-route", "--path", pdf}));
  // path comes last because the command adds it after the route result's own keys.
  EXPECT_EQ(testing::keys_of(routed),
            (std::vector<std::string>{"route", "reason", "text_preview", "char_estimate", "page_estimate", "path"}));
  EXPECT_EQ(routed["route"], "text");
  EXPECT_EQ(routed["text_preview"], words);
  // With a cap of 10, the JSON preview is nine characters and an ellipsis.
  EXPECT_EQ(json_of(extract({"pdf-route", "--path", pdf, "--max-preview-chars", "10"}))["text_preview"], "Atto di n…");
  const RunResult human = extract({"pdf-route", "--human", "--path", pdf});
  EXPECT_EQ(human.status, 0);
  const std::vector<std::string> lines = lines_of(human.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(
      lines[0].starts_with("route=text chars=" + std::to_string(words.size()) + " pages=None reason=extractable_text"))
      << lines[0];
  // The human line shortens the preview to 120 characters: 119 of them and the ellipsis.
  EXPECT_EQ(lines[1], "preview: " + words.substr(0, 119) + "…");

  const struct {
    std::string path;
    int status;
    std::string reason;
    std::string shown;
  } cases[] = {
      {dir.path().string() + "//./act.pdf", 0, "extractable_text", dir.path().string() + "/act.pdf"},
      {dir.path().string() + "/gone.pdf", 1, "not_a_file", dir.path().string() + "/gone.pdf"},
      {dir.path().string() + "/", 1, "not_a_file", dir.path().string()},
      {dir.write("notes.txt", "plain").string(), 0, "not_pdf_header", dir.path().string() + "/notes.txt"},
      {dir.path().string() + "/x\xff/../act.pdf", 1, "not_a_file", dir.path().string() + "/x\uFFFD/../act.pdf"},
      {"//srv//scans/./a.pdf", 1, "not_a_file", "//srv/scans/a.pdf"},
      {"///srv/a.pdf", 1, "not_a_file", "/srv/a.pdf"},
      {"./", 1, "not_a_file", "."},
  };
  // Each case checks the exit status, the prefix of the reason and the path shown. Repeated
  // slashes, "." parts and a trailing slash go, while ".." and a leading "//" stay. The "x\xff/.."
  // path fails as not a file, since that directory does not exist.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const RunResult r = extract({"pdf-route", "--path", c.path});
    EXPECT_EQ(r.status, c.status);
    const Json out = json::parse(r.out);
    EXPECT_TRUE(out["reason"].get<std::string>().starts_with(c.reason)) << out["reason"];
    EXPECT_EQ(out["path"], c.shown);
  }
  // A cap that is not an integer and a missing --path are both usage errors with status 2.
  EXPECT_EQ(extract({"pdf-route", "--path", pdf, "--max-preview-chars", "ten"}).status, 2);
  EXPECT_EQ(extract({"pdf-route"}).status, 2);
}

TEST(ExtractCli, FindVerifyAlwaysAsksForAHuman) {
  // With no options, the exhibit is present and the empty citation counts as a mismatch. No dates
  // count as consistent, and the junk label is not worth HTR; the verdict is candidate.
  const Json plain = json_of(extract({"find-verify"}));
  EXPECT_EQ(json::line(plain),
            R"({"verdict": "candidate", "needs_human": true, "checks": {"exhibit_present": true, )"
            R"("citation_matches": false, "dates_consistent": true, "worth_type": false}, )"
            R"("reasons": ["needs_human", "citation_mismatch", "not_worth_htr"], "page_label": "junk"})");
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> reasons;
  } cases[] = {
      {{"--citation", " Atto N. 12 ", "--cited", "…atto n. 12 di Forlì", "--label", "MARRIAGE"}, {"needs_human"}},
      {{"--citation", "  ", "--cited", "  ", "--label", "birth"}, {"needs_human", "citation_mismatch"}},
      {{"--date-a", "1901", "--date-b", "12 March 1901", "--label", "death"}, {"needs_human", "citation_mismatch"}},
      {{"--date-a", "1901", "--date-b", "1902"},
       {"needs_human", "citation_mismatch", "dates_inconsistent", "not_worth_htr"}},
      {{"--date-a", "1901", "--date-b", "March"},
       {"needs_human", "citation_mismatch", "dates_inconsistent", "not_worth_htr"}},
      {{"--date-a", "ca. MARCH", "--date-b", "ca. march", "--label", ""},
       {"needs_human", "citation_mismatch", "not_worth_htr"}},
      {{"--date-a", "", "--date-b", "1902", "--label", "index"}, {"needs_human", "citation_mismatch"}},
      {{"--no-exhibit", "--exhibit", "--label", "index"}, {"needs_human", "citation_mismatch"}},
      {{"--exhibit", "--no-exhibit", "--label", "index"}, {"needs_human", "exhibit_missing", "citation_mismatch"}},
  };
  // needs_human always comes first and the verdict is always candidate. The citation match ignores
  // case and outer spaces, and "1901" agrees with a date in 1901. MARRIAGE, birth, death and index
  // are worth HTR, while an empty label reads as junk.
  for (const auto& c : cases) {
    std::vector<std::string> args = {"find-verify"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Json r = json_of(extract(args));
    EXPECT_EQ(r["reasons"], Json(c.reasons)) << Json(c.args).dump();
    EXPECT_EQ(r["verdict"], "candidate");
  }
  // The label is echoed as given, with its upper case kept, while an empty one reads as junk.
  const RunResult echoed = extract({"find-verify", "--label", "MARRIAGE"});
  EXPECT_NE(echoed.out.find("\"page_label\": \"MARRIAGE\""), std::string::npos);
  EXPECT_EQ(json_of(extract({"find-verify", "--label", ""}))["page_label"], "junk");
}

}  // namespace
}  // namespace mirn::extract
