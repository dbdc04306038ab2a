/*
 * Runs the mirn program end to end and checks the exact exit status, standard output and standard
 * error of the citizenship subcommands. Free tests cover the project-less listings and parser
 * usage errors. The PlanCommands fixture creates project p1 and reads back the plan and markdown
 * files, so each case can assert what was written or left byte for byte unchanged. Status 2 marks
 * a parser refusal, and status 1 marks a failure that printed only a bare message line.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/json.h"
#include "common/testing/harness.h"

namespace mirn::citizenship {
namespace {

namespace stdfs = std::filesystem;
using mirn::testing::keys_of;
using mirn::testing::read_file;
using mirn::testing::run_mirn;
using mirn::testing::RunResult;
using mirn::testing::TempVault;

const char* const kPathwaysText =
    "BIRTH_REG_ABROAD          birth           Register foreign birth of child of recognized Italian\n"
    "JS_ADMIN_CONSULATE        admin           Jure sanguinis \u2014 administrative (consulate)\n"
    "JS_ADMIN_COMUNE           admin           Jure sanguinis \u2014 administrative (comune residency)\n"
    "JS_JUDICIAL_1948          judicial        Jure sanguinis \u2014 judicial (1948 / maternal)\n"
    "JS_JUDICIAL_MINOR         judicial        Jure sanguinis \u2014 judicial (Minor Issue)\n"
    "JS_JUDICIAL_LAW74         judicial        Jure sanguinis \u2014 judicial (Law 74/2025 / pre-2025 safe-harbor)\n"
    "NAT_MARRIAGE              naturalization  Naturalization by marriage (Art. 5 Law 91/1992)\n"
    "NAT_RESIDENCY             naturalization  Naturalization by residency (Art. 9 Law 91/1992)\n";

const char* const kPathwaysJson = R"json([
  {
    "id": "BIRTH_REG_ABROAD",
    "title": "Register foreign birth of child of recognized Italian",
    "venue": "Consulate vital statistics / AIRE",
    "kind": "birth",
    "aka": "JS_BENEFICIO_MINORE",
    "note": "beneficio di legge framing (Law 74/2025 era) \u2014 [NEEDS VERIFICATION]"
  },
  {
    "id": "JS_ADMIN_CONSULATE",
    "title": "Jure sanguinis \u2014 administrative (consulate)",
    "venue": "Italian consulate + Prenot@Mi",
    "kind": "admin",
    "aka": "",
    "note": ""
  },
  {
    "id": "JS_ADMIN_COMUNE",
    "title": "Jure sanguinis \u2014 administrative (comune residency)",
    "venue": "Italian comune after real residency",
    "kind": "admin",
    "aka": "",
    "note": "Requires real residency \u2014 tourist stay is not a path"
  },
  {
    "id": "JS_JUDICIAL_1948",
    "title": "Jure sanguinis \u2014 judicial (1948 / maternal)",
    "venue": "Italian tribunale",
    "kind": "judicial",
    "aka": "",
    "note": ""
  },
  {
    "id": "JS_JUDICIAL_MINOR",
    "title": "Jure sanguinis \u2014 judicial (Minor Issue)",
    "venue": "Italian tribunale",
    "kind": "judicial",
    "aka": "",
    "note": "SS.UU. 24045/2026: Art. 7 protects birth bipolidi; Circ. 43347 admin lag may remain \u2014 soft research only"
  },
  {
    "id": "JS_JUDICIAL_LAW74",
    "title": "Jure sanguinis \u2014 judicial (Law 74/2025 / pre-2025 safe-harbor)",
    "venue": "Italian tribunale",
    "kind": "judicial",
    "aka": "JS_JUDICIAL_PRE_2025_SAFE",
    "note": "Safe-harbor / clear-intent litigation is unsettled \u2014 soft-flag only"
  },
  {
    "id": "NAT_MARRIAGE",
    "title": "Naturalization by marriage (Art. 5 Law 91/1992)",
    "venue": "Prefettura / consulate / Portale Servizi",
    "kind": "naturalization",
    "aka": "JM_MARRIAGE_ART5",
    "note": ""
  },
  {
    "id": "NAT_RESIDENCY",
    "title": "Naturalization by residency (Art. 9 Law 91/1992)",
    "venue": "Prefettura",
    "kind": "naturalization",
    "aka": "NAT_RESIDENCY_ART9",
    "note": ""
  }
]
)json";

// The standard error table pads the name to 24 and the label to 44. Regimes with no instrument
// document end in the em dash, and the closing line follows the rows.
const char* const kRegimesTable =
    "none                      No foreign authentication                     \u2014\n"
    "hague_apostille           Hague apostille                               HAGUE_APOSTILLE\n"
    "eu_2016_1191              EU Reg. 2016/1191 multilingual standard form  DOC_EU_2016_1191_ANNEX\n"
    "ciec_16_34                CIEC plurilingual civil-status extract        DOC_CIEC_CONV16_EXTRACT\n"
    "consular_or_bilateral     Consular legalization / bilateral exemption   DOC_CONSULAR_LEGALIZATION\n"
    "venue_fork                Resolve at plan time                          \u2014\n"
    "Research labels only \u2014 an authentication regime is never an eligibility claim.\n";

// Only the opening of the JSON is pinned. The first regime has an empty instrument but a null
// instrument_doc_id.
const char* const kFirstRegimeJson = R"json([
  {
    "id": "none",
    "label": "No foreign authentication",
    "instrument": "",
    "detail": "Italian-issued act or research-only artefact: nothing to apostille, legalize or order on a plurilingual form.",
    "instrument_doc_id": null,
    "requires_apostille": false,
    "legal_advice": false
  },
  {
    "id": "hague_apostille",
)json";

bool is_ascii(const std::string& text) {
  for (unsigned char c : text) {
    if (c > 127) return false;
  }
  return true;
}

TEST(CitizenshipCommands, PathwaysAsTextAndJson) {
  RunResult r = run_mirn({"citizenship", "pathways"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kPathwaysText);
  EXPECT_EQ(r.err, "");

  // "--js" is an unambiguous prefix of --json, so the parser accepts it and the output is
  // identical.
  for (const char* json : {"--json", "--js"}) {
    r = run_mirn({"citizenship", "pathways", json});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kPathwaysJson);
    EXPECT_EQ(r.err, "");
  }
}

TEST(CitizenshipCommands, AuthRegimesPrintJsonAndATableForPeople) {
  const RunResult text = run_mirn({"citizenship", "auth-regimes"});
  EXPECT_EQ(text.status, 0);
  // In text mode standard output still carries the full JSON and the people table goes to standard
  // error.
  EXPECT_TRUE(text.out.starts_with(kFirstRegimeJson)) << text.out;
  EXPECT_TRUE(text.out.ends_with("\n  }\n]\n"));
  EXPECT_TRUE(is_ascii(text.out));
  // The doubled backslash makes the search text the escaped form, matching the ASCII-only JSON.
  EXPECT_NE(text.out.find("translation \\u2014 never"), std::string::npos);
  EXPECT_EQ(text.err, kRegimesTable);

  const RunResult json = run_mirn({"citizenship", "auth-regimes", "--json"});
  EXPECT_EQ(json.status, 0);
  // --json changes only standard error, which becomes empty; standard output is the same bytes as
  // text mode.
  EXPECT_EQ(json.out, text.out);
  EXPECT_EQ(json.err, "");
}

TEST(CitizenshipCommands, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string err_line;
  };
  // The messages are matched as substrings because usage text is printed around them. An unknown
  // switch is reported by the top-level parser under "mirn:".
  const Case cases[] = {
      {{"citizenship"}, "mirn citizenship: error: the following arguments are required: citizenship_cmd"},
      {{"citizenship", "pathway"}, "mirn citizenship: error: argument citizenship_cmd: invalid choice: 'pathway'"},
      {{"citizenship", "auth-regimes", "--jsonx"}, "mirn: error: unrecognized arguments: --jsonx"},
  };
  for (const Case& c : cases) {
    const RunResult r = run_mirn(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.err_line), std::string::npos) << r.err;
  }
}

// ---------------------------------------------------------------------------
// checklist and status

// A project "p1" and the two plan files as they stand.
class PlanCommands : public ::testing::Test {
 protected:
  // Only the project is created; no playbook directory exists until a checklist run writes one.
  void SetUp() override { vault_.create_project("p1"); }

  stdfs::path playbook() const { return vault_.project("p1") / "playbook"; }
  stdfs::path plan_path() const { return playbook() / "citizenship-plan.json"; }
  stdfs::path md_path() const { return playbook() / "CITIZENSHIP.md"; }
  std::string files() const {
    const auto of = [](const stdfs::path& p) { return stdfs::is_regular_file(p) ? read_file(p) : "<none>"; };
    return of(plan_path()) + "|" + of(md_path());
  }
  Json plan() const { return json::parse(read_file(plan_path())); }
  RunResult run(std::vector<std::string> args) const { return vault_.run(args); }
  // --project p1 always comes first, and extra arguments are appended after it.
  RunResult checklist(std::vector<std::string> more = {}) const {
    std::vector<std::string> args = {"citizenship", "checklist", "--project", "p1"};
    args.insert(args.end(), more.begin(), more.end());
    return run(args);
  }
  RunResult status(std::vector<std::string> more = {}) const {
    std::vector<std::string> args = {"citizenship", "status", "--project", "p1"};
    args.insert(args.end(), more.begin(), more.end());
    return run(args);
  }
  void ok(const RunResult& r) const { ASSERT_EQ(r.status, 0) << r.err; }
  // The row of a document in the plan file, or null.
  Json row(const std::string& doc_id) const {
    // The plan file is reread on every call. A null Json is returned when no row has that id, so
    // callers compare against nullptr.
    const Json current = plan();
    for (const Json& r : current["documents"])
      if (r["doc_id"] == doc_id) return r;
    return nullptr;
  }

  TempVault vault_;
};

TEST_F(PlanCommands, ChecklistWritesBothFilesAndPrintsThePlanFileOnRequest) {
  const RunResult r = checklist({"--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // With no switches the pathway is JS_ADMIN_CONSULATE with zero red flags, and the summary line
  // is followed by the JSON path line.
  EXPECT_EQ(r.err, "citizenship checklist: pathway=JS_ADMIN_CONSULATE red_flags=0 \u2192 " + md_path().string() +
                       "\n  json: " + plan_path().string() + "\n");
  const std::string file = read_file(plan_path());
  // The printed plan is byte-identical to the written file, which is ASCII-only with escaped
  // dashes.
  EXPECT_EQ(r.out, file);
  EXPECT_TRUE(is_ascii(file));
  EXPECT_NE(file.find("Human files at consulate/comune/court \\u2014 Mirn"), std::string::npos);
  const std::string md = read_file(md_path());
  EXPECT_TRUE(md.starts_with("# Citizenship checklist \u2014 `p1`\n\nPlanned: ")) << md.substr(0, 80);
  EXPECT_TRUE(md.ends_with("citizenship docs.\n")) << md.substr(md.size() - 40);
  // With no red flags and no --from-find, neither markdown section nor the find_context key
  // appears.
  EXPECT_EQ(md.find("## Red flags"), std::string::npos);
  EXPECT_EQ(md.find("## From Find plan"), std::string::npos);
  EXPECT_FALSE(plan().contains("find_context"));

  const RunResult quiet = checklist();
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  // Without --json, standard output stays empty. Standard error keeps exactly the two report
  // lines, with no kept-aside line because the previous plan was readable.
  EXPECT_EQ(testing::lines_of(quiet.err).size(), 2u);
}

// The facts the switches give, as the plan stores them: the known ones.
TEST_F(PlanCommands, FactSwitchesSetExactlyTheFactsGiven) {
  // The file mixes a known fact, an unknown key and a string where a boolean might be expected.
  // The expected results show the unknown key dropped and the string stored as given.
  vault_.dir().write("facts.json", R"({"marriage_to_italian": true, "not_a_fact": 1, "severe_name_mismatch": "no"})");
  const std::string facts_file = (vault_.root() / "facts.json").string();
  struct Case {
    std::vector<std::string> args;
    const char* known;
  };
  // The cases cover no switches (no known facts) and the --no- form of the inverted law74 switch
  // (true). Giving both forms means the later one wins, so the result is false. A facts file
  // beside a switch ignores the switch, while an empty --facts-json path falls back to the
  // switches.
  const Case cases[] = {
      {{}, "{}"},
      {{"--no-flag-law74-fail"}, R"({"meets_law74_parent_grandparent_exclusive_italian": true})"},
      {{"--flag-law74-fail"}, R"({"meets_law74_parent_grandparent_exclusive_italian": false})"},
      {{"--flag-minor-issue", "--no-flag-minor-issue"}, R"({"next_gen_minor_at_naturalization": false})"},
      {{"--no-flag-ch-conv16", "--flag-ch-conv16", "--flag-nat-before-birth"},
       R"({"ancestor_naturalized_before_next_birth": true, "ch_ciec_conv16_claim": true})"},
      {{"--flag-ar-ba-prenotami-suspended"}, R"({"ar_ba_prenotami_suspended_claim": true})"},
      {{"--flag-minor-issue", "--facts-json", facts_file},
       R"({"marriage_to_italian": true, "severe_name_mismatch": "no"})"},
      {{"--facts-json", "", "--flag-minor-issue"}, R"({"next_gen_minor_at_naturalization": true})"},
  };
  for (const Case& c : cases) {
    const RunResult r = checklist(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    const Json facts = plan()["triage"]["facts"];
    Json known = Json::object();
    // Only non-null fields count as known; the stored facts object always has all 48 fields, with
    // null for unknown ones.
    for (const auto& [field, value] : facts.items())
      if (!value.is_null()) known[field] = value;
    EXPECT_EQ(known, json::parse(c.known)) << testing::lines_of(c.known).front();
    EXPECT_EQ(facts.size(), 48u);
  }
}

TEST_F(PlanCommands, OptionsAreMatchedAsTheParserDoes) {
  // Unambiguous prefixes --from and --auth-c are accepted, and the country "be" is stored as "BE".
  ok(checklist({"--from", "--auth-c", "be"}));
  EXPECT_EQ(plan()["auth_regime"]["country"], "BE");
  const std::string before = files();
  // The refusals cover the ambiguous prefix --auth, a pathway or regime in the wrong case, a
  // --flag-minor prefix, a missing --project, and a status in the wrong case. Each ends in the
  // parser with status 2.
  const std::vector<std::vector<std::string>> refused = {
      {"citizenship", "checklist", "--project", "p1", "--auth", "x"},
      {"citizenship", "checklist", "--project", "p1", "--pathway", "js_admin_consulate"},
      {"citizenship", "checklist", "--project", "p1", "--auth-regime", "Hague_apostille"},
      {"citizenship", "checklist", "--project", "p1", "--flag-minor"},
      {"citizenship", "checklist"},
      {"citizenship", "status", "--project", "p1", "--doc", "US_MARRIAGE", "--set", "Requested"},
  };
  for (const std::vector<std::string>& args : refused) {
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 2) << args[3] << " " << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Parser refusals come before any write, so both files keep their earlier bytes.
  EXPECT_EQ(files(), before);
}

TEST_F(PlanCommands, ABadFactsFileWritesNothing) {
  const stdfs::path dir = vault_.root() / "in";
  vault_.dir().write("in/list.json", "[{\"marriage_to_italian\": true}]");
  vault_.dir().write("in/broken.json", "{\"marriage_to_italian\": tru");
  vault_.dir().write("in/latin1.json", "{\"note\": \"Cefal\xf9\"}");
  // 600 nested arrays go past the 512-level nesting limit reported below.
  vault_.dir().write("in/deep.json", "{\"a\": " + std::string(600, '[') + std::string(600, ']') + "}");
  // A directory named like a JSON file makes the open succeed but the read fail.
  stdfs::create_directories(dir / "folder.json");
  struct Case {
    std::string file;
    std::string message;
  };
  // Latin-1 offset 15 counts from the opening brace: the 10 bytes of {"note": " plus the 5 of
  // Cefal put the 0xf9 byte at index 15.
  const Case cases[] = {
      {"list.json", "--facts-json must contain a JSON object"},
      {"latin1.json", (dir / "latin1.json").string() + " is not UTF-8 text (invalid byte 0xf9 at offset 15)"},
      {"deep.json", (dir / "deep.json").string() + ": JSON nested deeper than 512 levels"},
      {"missing.json", "cannot open " + (dir / "missing.json").string() + ": No such file or directory"},
      {"folder.json", "cannot read " + (dir / "folder.json").string() + ": Is a directory"},
  };
  for (const Case& c : cases) {
    const RunResult r = checklist({"--facts-json", (dir / c.file).string()});
    EXPECT_EQ(r.status, 1) << c.file;
    EXPECT_EQ(r.err, c.message + "\n");
    EXPECT_EQ(r.out, "");
  }
  // The syntax error detail comes from the JSON parser, so only a fragment is matched.
  const RunResult broken = checklist({"--facts-json", (dir / "broken.json").string()});
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.err.find("syntax error"), std::string::npos) << broken.err;
  // None of these failures created the playbook directory, so nothing was written.
  EXPECT_FALSE(stdfs::exists(playbook()));

  // An unknown project fails with status 1, and no directory for it is created.
  const RunResult missing = run({"citizenship", "checklist", "--project", "nope"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "project not found: nope\n");
  EXPECT_FALSE(stdfs::exists(vault_.project("nope")));
}

TEST_F(PlanCommands, StatusListsAndRecordsOneDocument) {
  RunResult r = status();
  // Before any checklist, status fails with a hint naming the command to run.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "No citizenship plan yet \u2014 run `mirn citizenship checklist --project p1` first\n");
  EXPECT_EQ(r.out, "");

  ok(checklist());
  r = status();
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = testing::lines_of(r.out);
  // The default pathway yields 19 rows. The id is padded to 32 plus the gap, so the status starts
  // at column 34; the status is padded to 18 plus the gap, so the title starts at column 54. Rows
  // without a recorded status show "identified".
  ASSERT_EQ(lines.size(), 19u);
  EXPECT_EQ(lines[0], "RESEARCH_ANTENATI                 identified          Antenati / FamilySearch research images");
  EXPECT_EQ(lines[4], "US_MARRIAGE                       identified          US marriage certificate (long-form)");

  // The local date is read before and after the run, so a run that crosses midnight still matches
  // one of them.
  const std::string before = clock::local_date(std::time(nullptr));
  // The legacy alias "ordered" is stored as "requested", and the note loses its surrounding
  // spaces.
  r = status({"--doc", "US_MARRIAGE", "--set", "ordered", "--note", " from the county "});
  const std::string after = clock::local_date(std::time(nullptr));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testing::lines_of(r.out)[4],
            "US_MARRIAGE                       requested           US marriage certificate (long-form)");
  const Json entry = plan()["document_status"]["US_MARRIAGE"];
  EXPECT_EQ(entry["status"], "requested");
  EXPECT_TRUE(entry["updated"] == before || entry["updated"] == after) << entry;
  EXPECT_EQ(entry["note"], "from the county");
  EXPECT_EQ(row("US_MARRIAGE")["status_note"], "from the county");
  // Setting a status also rewrites the markdown table row.
  EXPECT_NE(read_file(md_path()).find("| `US_MARRIAGE` | requested | required |"), std::string::npos);

  r = status({"--json"});
  ASSERT_EQ(r.status, 0);
  // With --json, both listing and setting print the same bytes that are in the plan file.
  EXPECT_EQ(r.out, read_file(plan_path()));
  r = status({"--doc", "US_DEATH", "--set", "na", "--json"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, read_file(plan_path()));
  EXPECT_EQ(row("US_DEATH")["status"], "na");
}

TEST_F(PlanCommands, StatusRefusalsLeaveBothFiles) {
  ok(checklist());
  const std::string before = files();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--doc", "US_MARRIAGE"}, "--doc requires --set <status>"},
      {{"--set", "received"}, "--set requires --doc <doc_id>"},
      {{"--doc", "", "--set", "received"}, "--set requires --doc <doc_id>"},
      {{"--doc", "  ", "--set", "received"}, "doc_id required"},
      {{"--doc", "NAT_DOSSIER_PREFETTURA", "--set", "received"},
       "unknown doc_id 'NAT_DOSSIER_PREFETTURA' for this pathway checklist"},
  };
  for (const Case& c : cases) {
    const RunResult r = status(c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.err, c.message + "\n");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(files(), before);
  // The pairing is checked before the project is looked at.
  const RunResult r = run({"citizenship", "status", "--project", "nope", "--doc", "US_MARRIAGE"});
  EXPECT_EQ(r.err, "--doc requires --set <status>\n");
  // A paired --doc and --set, or neither, reaches the project lookup, which fails by name.
  EXPECT_EQ(run({"citizenship", "status", "--project", "nope"}).err, "project not found: nope\n");
}

TEST_F(PlanCommands, AStatusOnABrokenPlanFileIsRefused) {
  ok(checklist());
  const std::string md = read_file(md_path());
  struct Case {
    std::string bytes;
    std::string message;
  };
  // Unlike checklist, status never moves a broken plan aside. In list and set modes alike it fails
  // and both files keep their bytes.
  const Case cases[] = {
      {"[1, 2]", "citizenship-plan.json must be a JSON object"},
      {"{\"documents\": [], \"note\": \"caf\xe9\"}",
       plan_path().string() + " is not UTF-8 text (invalid byte 0xe9 at offset 30)"},
      {"{\"documents\": [", plan_path().string() + ": "},
  };
  for (const Case& c : cases) {
    vault_.dir().write("p1/playbook/citizenship-plan.json", c.bytes);
    for (const std::vector<std::string>& more :
         {std::vector<std::string>{}, std::vector<std::string>{"--doc", "US_MARRIAGE", "--set", "received"}}) {
      const RunResult r = status(more);
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(r.err.starts_with(c.message)) << r.err;
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(read_file(plan_path()), c.bytes);
    EXPECT_EQ(read_file(md_path()), md);
  }
}

// Only document_status survives a new build; rows follow the new pathway,
// country and facts.
TEST_F(PlanCommands, StatusesCarryOverAcrossChangesOfPathwayCountryAndFacts) {
  ok(checklist());
  ok(status({"--doc", "US_MARRIAGE", "--set", "received", "--note", "certified"}));
  ok(status({"--doc", "HAGUE_APOSTILLE", "--set", "apostilled"}));
  const Json recorded = plan()["document_status"];

  // BIRTH_REG_ABROAD has no US_MARRIAGE row, yet document_status still keeps that entry for later
  // builds.
  ok(checklist({"--pathway", "BIRTH_REG_ABROAD"}));
  EXPECT_EQ(plan()["document_status"], recorded);
  EXPECT_EQ(row("US_MARRIAGE"), nullptr);
  EXPECT_EQ(row("HAGUE_APOSTILLE")["status"], "apostilled");
  // The CH country swaps the apostille row for the CIEC extract row, and the stored statuses are
  // untouched.
  ok(checklist({"--auth-country", "CH"}));
  EXPECT_EQ(plan()["document_status"], recorded);
  EXPECT_EQ(row("HAGUE_APOSTILLE"), nullptr);  // the Swiss instrument stands in its place
  EXPECT_NE(row("DOC_CIEC_CONV16_EXTRACT"), nullptr);
  // --flag-minor-issue alone moves triage to JS_JUDICIAL_MINOR, and the earlier statuses and notes
  // reappear on the rows.
  ok(checklist({"--flag-minor-issue"}));
  EXPECT_EQ(plan()["pathway"]["id"], "JS_JUDICIAL_MINOR");
  EXPECT_EQ(plan()["document_status"], recorded);
  EXPECT_EQ(row("US_MARRIAGE")["status"], "received");
  EXPECT_EQ(row("US_MARRIAGE")["status_note"], "certified");
  EXPECT_EQ(row("HAGUE_APOSTILLE")["status"], "apostilled");

  // The older text-only form is read and written back as an entry.
  Json edited = plan();
  // A bare string status with a capital letter is accepted and rewritten as a full entry with
  // status "requested" and empty updated and note fields.
  edited["document_status"] = json::parse(R"({"US_MARRIAGE": "Ordered"})");
  vault_.dir().write("p1/playbook/citizenship-plan.json", json::pretty(edited));
  ok(checklist());
  EXPECT_EQ(plan()["document_status"],
            json::parse(R"({"US_MARRIAGE": {"status": "requested", "updated": "", "note": ""}})"));
  EXPECT_EQ(row("US_MARRIAGE")["status"], "requested");
}

// A find plan in its full shape, with place names outside ASCII.
const char* const kFindPlan = R"json({
  "schema_version": 1,
  "project_id": "p1",
  "planned": "2026-02-20",
  "auto_merge": false,
  "confidence": "TENTATIVE",
  "note": "Find plan from intake text.",
  "subjects": [
    {
      "person": {"name": "Maria Rossi", "surname": "Rossi", "given": "Maria", "place": "Palermo",
                 "comune_suggestion": "Cefal\u00f9", "birth_year": 1890, "birth_date": "1890-03-12",
                 "source_note": "note.txt", "confidence": "TENTATIVE"},
      "place_soft_prior": {"query": "Cefal\u00f9", "belfiore": "C421", "prov": "PA", "active": true,
                           "resolved_nome": "Cefal\u00f9", "note": "soft prior"},
      "open_urls": [{"label": "Antenati", "url": "https://antenati.example/?q=Rossi", "ladder": "stato_civile"}],
      "checklist": [{"step": 1, "title": "Ladder", "actions": ["Search."], "done_when": "Found.",
                     "failure_modes": ["Miss."]}],
      "next_action": {"id": "it_birth", "title": "Order the act", "why": "", "years_window": "1889\u20131891",
                      "certificate_types": [], "actions": [], "open_link_labels": [], "done_when": "",
                      "antenati_note": "", "tree_tip": "", "remote_analogy": ""}
    },
    {
      "person": {"name": "", "surname": "", "given": "", "place": "Sant\u2019Agata di Militello",
                 "comune_suggestion": null, "birth_year": null, "birth_date": null, "source_note": "oral.txt",
                 "confidence": "TENTATIVE"},
      "place_soft_prior": null, "open_urls": [], "checklist": [], "next_action": {}
    }
  ],
  "next_action": {},
  "raw_places": ["Cefal\u00f9"],
  "raw_years": [1890],
  "k249_clarify": {"needed": [], "fan_out": true},
  "k226_entities": [],
  "paths": {"playbook_dir": "/v/p1/playbook", "find_plan_json": "/v/p1/playbook/find-plan.json",
            "find_md": "/v/p1/playbook/FIND.md", "lineage_svg": "/v/p1/playbook/lineage.svg"}
})json";

TEST_F(PlanCommands, FindContextIsAttachedKeptDroppedAndRebuilt) {
  vault_.dir().write("p1/playbook/find-plan.json", kFindPlan);
  const RunResult r = checklist({"--from-find", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json context = json::parse(R"json({
    "planned": "2026-02-20", "subject_count": 2,
    "subjects": [
      {"name": "Maria Rossi", "place": "Cefal\u00f9", "birth_year": 1890, "birth_date": "1890-03-12"},
      {"name": "", "place": "Sant\u2019Agata di Militello", "birth_year": null, "birth_date": ""}
    ],
    "note": "From `mirn find plan` \u2014 use comune here when ordering *copie integrali*. Research scans \u2260 filing-grade."
  })json");
  EXPECT_EQ(plan()["find_context"], context);
  // find_context is appended as the plan's last key.
  EXPECT_EQ(keys_of(plan()).back(), "find_context");
  EXPECT_TRUE(is_ascii(r.out));
  EXPECT_NE(r.out.find("\"place\": \"Cefal\\u00f9\""), std::string::npos);
  // The markdown uses real UTF-8 characters. An empty name or a missing date shows as "?", and the
  // year column shows birth_date when present.
  EXPECT_NE(read_file(md_path()).find("## From Find plan\n\nFrom `mirn find plan` \u2014 use comune here when "
                                      "ordering *copie integrali*. Research scans \u2260 filing-grade.\n\n"
                                      "- **Maria Rossi** \u2014 place `Cefal\u00f9` \u00b7 year `1890-03-12`\n"
                                      "- **?** \u2014 place `Sant\u2019Agata di Militello` \u00b7 year `?`\n\n"),
            std::string::npos)
      << read_file(md_path());

  stdfs::remove(playbook() / "find-plan.json");
  ok(checklist({"--from-find"}));
  // When the find plan is gone, --from-find keeps the earlier context. A run without --from-find
  // drops it, and then there is nothing left to keep.
  EXPECT_EQ(plan()["find_context"], context);  // kept while the find plan is gone
  ok(checklist());
  EXPECT_FALSE(plan().contains("find_context"));
  ok(checklist({"--from-find"}));
  EXPECT_FALSE(plan().contains("find_context"));  // nothing left to keep

  // A find plan with no subjects still gives a context with subject_count 0, but the markdown
  // section is omitted.
  vault_.dir().write("p1/playbook/find-plan.json", R"({"planned": "2026-02-21", "subjects": []})");
  ok(checklist({"--from-find"}));
  EXPECT_EQ(plan()["find_context"]["subject_count"], 0);
  EXPECT_EQ(plan()["find_context"]["planned"], "2026-02-21");
  EXPECT_EQ(read_file(md_path()).find("## From Find plan"), std::string::npos);

  const std::string before = files();
  vault_.dir().write("p1/playbook/find-plan.json", "{\"subjects\": [{\"person\": {\"place\": \"Cefal\xf9\"}}]}");
  const RunResult latin1 = checklist({"--from-find"});
  EXPECT_EQ(latin1.status, 1);
  // Offset 41: the 35 bytes up to the opening quote of the place value, plus the 6 of "Cefal", put
  // 0xf9 at index 41. Both plan files are left as they were.
  EXPECT_EQ(latin1.err,
            (playbook() / "find-plan.json").string() + " is not UTF-8 text (invalid byte 0xf9 at offset 41)\n");
  EXPECT_EQ(files(), before);
}

// Truncated, non-object and too-deep plan files are moved aside. Standard error gains a leading
// kept-as line naming a corrupt file with a UTC timestamp and an optional numeric suffix, and that
// file holds the damaged bytes.
TEST_F(PlanCommands, APlanFileThatIsNoPlanIsKeptAside) {
  ok(checklist());
  const std::string deep = "{\"a\": " + std::string(600, '[') + std::string(600, ']') + "}";
  for (const std::string& damaged :
       {std::string("{\"document_status\": {\"US_MARRIAGE\": "), std::string("[]"), deep}) {
    vault_.dir().write("p1/playbook/citizenship-plan.json", damaged);
    const RunResult r = checklist({"--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> err = testing::lines_of(r.err);
    ASSERT_EQ(err.size(), 3u) << r.err;
    std::smatch kept;
    ASSERT_TRUE(std::regex_match(err[0], kept,
                                 std::regex("citizenship checklist: previous plan unreadable; kept as "
                                            "(citizenship-plan\\.json\\.corrupt-\\d{8}T\\d{6}Z(-\\d+)?)")))
        << err[0];
    EXPECT_EQ(read_file(playbook() / kept[1].str()), damaged);
    EXPECT_TRUE(err[1].starts_with("citizenship checklist: pathway=")) << err[1];
    EXPECT_EQ(r.out, read_file(plan_path()));
  }
  if (::geteuid() != 0) {  // the superuser reads any file
    // A file with no permissions cannot be read, and it is kept aside just like a damaged one.
    stdfs::permissions(plan_path(), stdfs::perms::none);
    const RunResult r = checklist();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("previous plan unreadable; kept as citizenship-plan.json.corrupt-"), std::string::npos);
  }

  // Bytes that are not UTF-8 refuse the build: they may hold statuses still.
  const std::string before = files();
  // Offset 10 is the byte after {"note": " and its 10 leading bytes.
  vault_.dir().write("p1/playbook/citizenship-plan.json", "{\"note\": \"\xff\"}");
  const RunResult r = checklist();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, plan_path().string() + " is not UTF-8 text (invalid byte 0xff at offset 10)\n");
  EXPECT_EQ(read_file(plan_path()), "{\"note\": \"\xff\"}");
  // The markdown must match the part of files() after the "|" separator, which is its earlier
  // content.
  EXPECT_EQ(read_file(md_path()), before.substr(before.find('|') + 1));
}

// The notes of the intake become the find plan, which the checklist reads.
TEST_F(PlanCommands, FromIntakeNoteThroughTheFindPlanToTheChecklist) {
  // A note is run through intake, then find plan, then checklist. The context must copy the find
  // plan's planned date and subject count, and the first subject's name, year and date.
  const stdfs::path note = vault_.dir().write("notes/nonna.txt", "Maria Rossi, born 12 March 1890 in Lucca.\n");
  ok(run({"intake", "add", "--project", "p1", note.string()}));
  ok(run({"find", "plan", "--project", "p1"}));
  const Json find_plan = json::parse(read_file(playbook() / "find-plan.json"));
  ASSERT_FALSE(find_plan["subjects"].empty());
  ok(checklist({"--from-find"}));
  const Json context = plan()["find_context"];
  EXPECT_EQ(context["planned"], find_plan["planned"]);
  EXPECT_EQ(context["subject_count"], find_plan["subjects"].size());
  const Json& person = find_plan["subjects"][0]["person"];
  EXPECT_EQ(context["subjects"][0]["birth_year"], person["birth_year"]);
  EXPECT_EQ(context["subjects"][0]["birth_date"], person["birth_date"]);
  EXPECT_EQ(context["subjects"][0]["name"], person["name"]);
}

}  // namespace
}  // namespace mirn::citizenship
