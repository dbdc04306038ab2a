/*
 * Drives the mirn command line end to end through the test harness for three find subcommands:
 * plan, open and footprint. Each fixture owns its own temporary vault or bin folder, so every test
 * starts clean, and SetUp creates project p before any command runs. Plan tests feed notes through
 * intake or a hand-written intake manifest, run find plan, then read back playbook/find-plan.json,
 * FIND.md and lineage.svg. Open and footprint tests put a fake external program first on PATH and
 * inspect what it recorded or wrote, so no real opener or lookup tool is started.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/hash.h"
#include "common/json.h"
#include "common/testing/harness.h"

namespace mirn::find {
namespace {

using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;
using testing::TempVault;

// Fixture for find plan tests; the vault holds the single project p that every command names.
class FindPlanCli : public ::testing::Test {
 protected:
  TempVault vault;
  void SetUp() override { vault.create_project("p"); }

  std::filesystem::path project() const { return vault.project("p"); }

  // Takes a note in through the intake command.
  void add_note(const std::string& name, const std::string& text) {
    // The note is written into the vault folder first because intake add takes a file path to
    // read.
    const auto file = vault.dir().write("notes/" + name, text);
    const RunResult r = vault.run({"intake", "add", file.string(), "--project", "p"});
    // A failed ASSERT in a helper returns only from the helper; the calling test keeps running, so
    // a failed intake shows up later as missing subjects.
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // Both readers take the files written by the most recent plan run from the project's playbook
  // folder.
  Json plan_json() const { return json::parse(testing::read_file(project() / "playbook/find-plan.json")); }
  std::string find_md() const { return testing::read_file(project() / "playbook/FIND.md"); }
};

TEST_F(FindPlanCli, WithoutNotesThePlanAsksForAPersonPlaceAndDate) {
  // Without --json the summary goes to stderr and stdout stays empty; the summary names both
  // written files.
  const RunResult r = vault.run({"find", "plan", "--project", "p"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string md_path = (project() / "playbook/FIND.md").string();
  EXPECT_EQ(r.err, "find plan: 0 subject(s) → " + md_path +
                       "\n  json: " + (project() / "playbook/find-plan.json").string() + "\n");
  EXPECT_EQ(r.out, "");
  const Json plan = plan_json();
  EXPECT_TRUE(plan.at("subjects").empty());
  EXPECT_TRUE(plan.at("next_action").is_null());
  // With nothing parsed, all three facts are still needed and the plan does not fan out.
  EXPECT_EQ(json::line(plan.at("k249_clarify")), R"({"needed": ["person", "place", "date"], "fan_out": false})");
  EXPECT_TRUE(plan.at("k226_entities").empty());
  EXPECT_EQ(plan.at("paths").at("lineage_svg"), (project() / "playbook/lineage.svg").string());
  const std::string md = find_md();
  // The empty-plan page ends on the guidance block and has no Do not automate section, which only
  // follows a list of subjects.
  EXPECT_TRUE(
      md.ends_with("## No subjects parsed\n\nAdd a text/oral intake note with **name**, **birth date/year**, "
                   "and **comune**, then re-run `mirn find plan`.\n"))
      << md;
  EXPECT_NE(md.find("Needed: person, place, date."), std::string::npos);
  EXPECT_EQ(md.find("Do not automate"), std::string::npos);
}

TEST_F(FindPlanCli, SubjectsFromNotesWithTheLastCardAsNextAction) {
  // The second note uses CRLF line endings and a non-ASCII town, so both must parse.
  add_note("what-i-know.txt", "Subject: Maria Rossi\nBorn 3 March 1901.\nCastellaneta, Taranto, Italy\n");
  add_note("oral-nonno.txt", "Giovanni Bianchi\r\nTown: Forl\u00ec\r\nYear: 1890\r\n");
  // With --json, stdout carries the same plan that is stored on disk.
  const RunResult r = vault.run({"find", "plan", "--project", "p", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(json::parse(r.out), plan_json());
  const Json plan = plan_json();
  ASSERT_EQ(plan.at("subjects").size(), 2u);
  const Json& second = plan.at("subjects").at(1);
  // The plan's next action is the card of the last subject, here the one from the oral note.
  EXPECT_EQ(plan.at("next_action"), second.at("next_action"));
  EXPECT_EQ(second.at("person").at("source_note"), "oral-nonno.txt");
  EXPECT_EQ(second.at("person").at("place"), "Forl\u00ec");
  EXPECT_EQ(second.at("place_soft_prior").at("belfiore"), "D704");
  EXPECT_EQ(plan.at("k249_clarify").at("fan_out"), true);
  // Years keep note order: 1901 from the first note, 1890 from the second.
  EXPECT_EQ(plan.at("raw_years"), json::parse("[1901, 1890]"));
  // The first entity's aliases hold the full name, its two parts and the place in two spellings;
  // its confidence stays TENTATIVE.
  EXPECT_EQ(json::line(plan.at("k226_entities").at(0)),
            R"({"canonical": "Maria Rossi", "aliases": ["Maria Rossi", "Maria", "Rossi", "Castellaneta", )"
            R"("CASTELLANETA"], "birth_year": 1901, "source": "intake_hint", "confidence": "TENTATIVE"})");
  // Non-ASCII is escaped in the JSON and written as is on the page.
  const std::string stored = testing::read_file(project() / "playbook/find-plan.json");
  EXPECT_NE(stored.find("Forl\\u00ec"), std::string::npos);
  EXPECT_EQ(stored.find("Forl\u00ec"), std::string::npos);
  const std::string md = find_md();
  // On the page the place shows the comune suggestion, FORLI', rather than the note's own
  // spelling, and the soft prior line repeats the code with its province and active state.
  EXPECT_NE(md.find("## 2. Giovanni Bianchi\n\n- Surname: `Bianchi`\n- Place / comune: `FORLI'`\n- Birth year/date: "
                    "`1890`\n- Source: oral-nonno.txt\n- Belfiore soft prior: `D704` · `FORLI'` (FC) · active\n"),
            std::string::npos)
      << md;
  EXPECT_TRUE(md.ends_with("Filing pack: `mirn citizenship checklist --project … --from-find`.\n"));
  EXPECT_NE(testing::read_file(project() / "playbook/lineage.svg").find("Giovanni Bianchi"), std::string::npos);

  // A second run the same day writes the same files.
  const std::string json_before = testing::read_file(project() / "playbook/find-plan.json");
  ASSERT_EQ(vault.run({"find", "plan", "--project", "p"}).status, 0);
  EXPECT_EQ(testing::read_file(project() / "playbook/find-plan.json"), json_before);
  EXPECT_EQ(find_md(), md);
}

// Builds an intake manifest by hand to check which entries find plan reads: of the eight entries
// only two yield subjects, the text item whose raw file ends in .txt and the doc item.
TEST_F(FindPlanCli, OnlyWellFormedTextItemsAreRead) {
  // Each hash is 64 copies of one character, so each item's raw file is easy to tell apart.
  const std::string good = std::string(64, 'a');
  const std::string bare = std::string(64, 'b');
  const std::string photo = std::string(64, 'c');
  const std::string doc = std::string(64, 'd');
  TempDir unused;
  vault.dir().write("p/raw/" + good + ".txt", "Subject: Ada Bruno\n");
  // This raw file has no extension; the test expects it not to be read even though its item kind
  // is text.
  vault.dir().write("p/raw/" + bare, "Subject: Bea Conti\n");
  vault.dir().write("p/raw/" + photo + ".jpg", "Subject: Cara Dotti\n");
  vault.dir().write("p/raw/" + doc + ".pdf", "Subject: Dina Esposito\n");
  // '.a' sorts before '.pdf', which is why the second subject is Earlier Name rather than Dina
  // Esposito.
  vault.dir().write("p/raw/" + doc + ".a", "Subject: Earlier Name\n");  // the first by name is read
  // Sits outside the raw folder; the ../secret entry must not reach it.
  vault.dir().write("p/secret.txt", "Subject: Outside Vault\n");
  Json items = Json::array();
  items.push_back({{"sha256", good}, {"filename", "good.txt"}, {"kind", "text"}});
  items.push_back({{"sha256", bare}, {"filename", "bare.txt"}, {"kind", "text"}});
  items.push_back({{"sha256", photo}, {"filename", "photo.jpg"}, {"kind", "photo"}});
  items.push_back({{"sha256", doc}, {"kind", "doc"}});
  // A path-like hash, an uppercase hash, a missing hash and a bare string entry are each expected
  // to be ignored rather than to fail the run.
  items.push_back({{"sha256", "../secret"}, {"filename", "x.txt"}, {"kind", "text"}});
  items.push_back({{"sha256", std::string(64, 'A')}, {"kind", "text"}});
  items.push_back({{"filename", "nohash.txt"}, {"kind", "oral"}});
  items.push_back("not an item");
  vault.dir().write("p/intake-manifest.json", json::pretty(Json{{"project_id", "p"}, {"items", items}}));

  ASSERT_EQ(vault.run({"find", "plan", "--project", "p"}).status, 0);
  const Json subjects = plan_json().at("subjects");
  ASSERT_EQ(subjects.size(), 2u);
  EXPECT_EQ(subjects.at(0).at("person").at("name"), "Ada Bruno");
  EXPECT_EQ(subjects.at(1).at("person").at("name"), "Earlier Name");
  // The doc item has no filename, so its source note is the hash itself.
  EXPECT_EQ(subjects.at(1).at("person").at("source_note"), doc);
}

TEST_F(FindPlanCli, Failures) {
  // Malformed manifests: each must exit 1, name the manifest in stderr and leave no plan file
  // behind.
  const struct {
    std::string manifest;
    std::string message_part;
  } cases[] = {
      {"[1, 2]", "intake-manifest.json"},
      {R"({"items": {"a": 1}})", "intake-manifest.json"},
  };
  for (const auto& c : cases) {
    vault.dir().write("p/intake-manifest.json", c.manifest);
    const RunResult r = vault.run({"find", "plan", "--project", "p"});
    EXPECT_EQ(r.status, 1) << c.manifest;
    EXPECT_NE(r.err.find(c.message_part), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(project() / "playbook/find-plan.json"));
  }
  const RunResult missing = vault.run({"find", "plan", "--project", "nope"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "project not found: nope\n");
  // A missing --project exits with status 2, set apart from the status 1 failures above.
  EXPECT_EQ(vault.run({"find", "plan"}).status, 2);
}

// A folder first on PATH with a fake opener that records what it was given.
class FindOpenCli : public ::testing::Test {
 protected:
  // Holds the fake xdg-open and the opened record that it appends to.
  TempDir bin;
  void SetUp() override {
    const auto script =
        bin.write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + (bin.path() / "opened").string() + "\"\n" +
                                  "[ -n \"$FAKE_OPENER_STATUS\" ] && exit \"$FAKE_OPENER_STATUS\"\nexit 0\n");
    // owner_all makes the script executable, which PATH lookup needs before it will start it.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
  RunResult open(std::vector<std::string> args, RunOptions options = {}) {
    // bin goes first so the fake shadows any real xdg-open; the system folders stay on PATH for
    // the script's shell.
    options.env["PATH"] = bin.path().string() + ":/usr/bin:/bin";
    std::vector<std::string> full = {"find", "open"};
    full.insert(full.end(), args.begin(), args.end());
    // Runs outside any vault, because open takes no project.
    return testing::run_mirn(full, options);
  }
  std::string opened() const {
    const auto record = bin.path() / "opened";
    // Empty when nothing has been opened yet, so refused URLs leave the result unchanged.
    return std::filesystem::exists(record) ? testing::read_file(record) : "";
  }
};

TEST_F(FindOpenCli, OpensAllowlistedAddressesOnly) {
  RunResult r = open({"--url", "https://www.familysearch.org/search"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "https://www.familysearch.org/search\n");
  // Surrounding spaces are trimmed before the check and before opening; --json turns stdout into
  // an object.
  r = open({"--url", " https://censusreporter.org/ ", "--json"});
  EXPECT_EQ(r.out, "{\"ok\": true, \"url\": \"https://censusreporter.org/\"}\n");
  EXPECT_EQ(opened(), "https://www.familysearch.org/search\nhttps://censusreporter.org/\n");

  // Each refusal exits 1 with a message and prints nothing: plain http, a host not on the list,
  // and a host containing a backslash.
  const struct {
    std::string url, err;
  } refused[] = {
      {"http://www.familysearch.org/", "only https:// URLs allowed, got: http://www.familysearch.org/\n"},
      {"https://evil.example/", "research URL host not allowlisted: evil.example\n"},
      {"https://evil.example\\.familysearch.org/", "invalid https host: https://evil.example\\.familysearch.org/\n"},
  };
  for (const auto& c : refused) {
    r = open({"--url", c.url});
    EXPECT_EQ(r.status, 1) << c.url;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // The refused URLs never reached the opener.
  EXPECT_EQ(opened(), "https://www.familysearch.org/search\nhttps://censusreporter.org/\n");

  // A non-zero exit from the opener becomes status 1, and the message carries the opener's status.
  r = open({"--url", "https://www.ancestry.com/"}, {.env = {{"FAKE_OPENER_STATUS", "4"}}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "xdg-open exited with status 4\n");
}

class FootprintCli : public ::testing::Test {
 protected:
  TempVault vault;
  TempDir bin;
  void SetUp() override { vault.create_project("p"); }

  // Replaces the fake sherlock in bin; calling it again overwrites the script.
  void fake_sherlock(const std::string& body) {
    const auto script = bin.write("sherlock", "#!/bin/sh\n" + body);
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
  RunResult footprint(std::vector<std::string> args) {
    std::vector<std::string> full = {"find", "footprint", "--project", "p"};
    full.insert(full.end(), args.begin(), args.end());
    // PATH is set for this run only; bin comes first so the fake is found, and when bin has no
    // script the lookup falls through to /usr/bin and /bin.
    return vault.run(full, {.env = {{"PATH", bin.path().string() + ":/usr/bin:/bin"}}});
  }
  Json report() const { return json::parse(testing::read_file(vault.project("p") / "playbook/footprint.json")); }
};

TEST_F(FootprintCli, PlansByDefaultAndRunsOnlyWithApproval) {
  // The fake drops a ran file beside itself and echoes its first two arguments, so the test can
  // tell whether it ran and with which argv.
  fake_sherlock("echo ran > \"$(dirname \"$0\")/ran\"; echo \"found $1 $2\"\n");
  // The name is given with spaces around it; the report stores it trimmed.
  RunResult r = footprint({"--username", " user_1 "});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "find footprint: dry_run sherlock=planned gosearch=skipped_gpl_isolate\n");
  EXPECT_EQ(json::line(report()),
            R"({"project_id": "p", "username": "user_1", "auto_merge": false, "gosearch": "skipped_gpl_isolate", )"
            R"("tookie": "skipped_no_pin", "note": "Human-gated FIND footprint. Cite in NOTES only \u2014 never )"
            R"(scrape hits into Approve or truth.ged.", "ok": true, "skipped": true, "reason": "dry_run", )"
            R"("sherlock": "planned", "argv": ["sherlock", "user_1", "--print-found"]})");
  // Approval alone, or turning off the dry run alone, still only plans; the reason records which
  // gate held.
  EXPECT_EQ(footprint({"--username", "user_1", "--i-approve"}).status, 0);
  EXPECT_EQ(report().at("reason"), "dry_run");
  EXPECT_EQ(footprint({"--username", "user_1", "--no-dry-run"}).status, 0);
  EXPECT_EQ(report().at("reason"), "needs_i_approve");
  // With approval, --no-dry-run and then a later --dry-run, the run stays a dry run.
  EXPECT_EQ(footprint({"--username", "user_1", "--i-approve", "--no-dry-run", "--dry-run"}).status, 0);
  EXPECT_EQ(report().at("reason"), "dry_run");
  // None of the plan-only runs started the program.
  EXPECT_FALSE(std::filesystem::exists(bin.path() / "ran"));

  r = footprint({"--username", "user_1", "--i-approve", "--no-dry-run", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(json::parse(r.out), report());
  EXPECT_EQ(report().at("reason"), "ran");
  EXPECT_EQ(report().at("sherlock"), "ok");
  EXPECT_EQ(report().at("exit_code"), 0);
  // The echoed arguments show the real argv: the user name, then --print-found.
  EXPECT_EQ(report().at("stdout_excerpt"), "found user_1 --print-found\n");
}

TEST_F(FootprintCli, FailedMissingAndFloodingPrograms) {
  // No fake exists yet, so even an approved run records not_on_path, still exits 0 and leaves argv
  // empty.
  RunResult r = footprint({"--username", "user_1", "--i-approve", "--no-dry-run"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "find footprint: sherlock_not_on_path sherlock=not_on_path gosearch=skipped_gpl_isolate\n");
  EXPECT_EQ(report().at("argv"), Json::array());
  EXPECT_EQ(footprint({"--username", "user_1"}).status, 0);
  EXPECT_EQ(report().at("sherlock"), "not_on_path");

  fake_sherlock("echo partial; exit 7\n");
  EXPECT_EQ(footprint({"--username", "user_1", "--i-approve", "--no-dry-run"}).status, 0);
  // A non-zero exit sets ok to false and records the code instead of failing the command.
  EXPECT_EQ(report().at("ok"), false);
  EXPECT_EQ(report().at("sherlock"), "failed");
  EXPECT_EQ(report().at("exit_code"), 7);

  // Megabytes of output: only the first 2,000 characters are kept.
  fake_sherlock("yes \u00e9 | head -c 6000000\n");
  EXPECT_EQ(footprint({"--username", "user_1", "--i-approve", "--no-dry-run"}).status, 0);
  // Each é is two bytes in UTF-8, so 1000 pairs of é and a newline make 2,000 characters in only
  // 3,000 bytes, well inside the byte cap the run keeps.
  std::string expected;
  for (int i = 0; i < 1000; ++i) expected += "\u00e9\n";
  EXPECT_EQ(report().at("stdout_excerpt"), expected);
}

TEST_F(FootprintCli, RefusedUserNamesWriteNothing) {
  // Each refused name exits 1 with its message; the SSN shape is found anywhere in the name, as in
  // user123456789x, and café fails the letters, digits and underscore rule.
  const struct {
    std::string name, err;
  } cases[] = {
      {"  ", "username required\n"},
      {"123-45-6789", "username looks SSN-like (K261)\n"},
      {"user123456789x", "username looks SSN-like (K261)\n"},
      {"a", "username must be 2–32 letters, digits, or underscore\n"},
      {std::string(33, 'a'), "username must be 2–32 letters, digits, or underscore\n"},
      {"a.b", "username must be 2–32 letters, digits, or underscore\n"},
      {"caf\u00e9", "username must be 2–32 letters, digits, or underscore\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = footprint({"--username", c.name});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
  // The name is checked before anything is written, so none of the refusals leaves a report.
  EXPECT_FALSE(std::filesystem::exists(vault.project("p") / "playbook/footprint.json"));
  // A valid name with a missing project fails on the project instead.
  const RunResult r = vault.run({"find", "footprint", "--project", "nope", "--username", "ok_name"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "project not found: nope\n");
}

}  // namespace
}  // namespace mirn::find
