// `truth approve`: golden trees for each kind of proposal, the refusals that
// leave tree and proposal as they were, and the guard's decisions.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "truth/gate_testing.h"

namespace mirn::truth {
namespace {

using testing::GateVault;
using testing::read_file;
using testing::RunOptions;
namespace stdfs = std::filesystem;

// This is the header of the empty tree a new project gets. A new person on a project without a
// tree expects it, then the person, then "0 TRLR".
constexpr std::string_view kSeeded = "0 HEAD\n1 SOUR mirn\n1 GEDC\n2 VERS 5.5.1\n1 CHAR UTF-8\n";

// A pending, unapproved proposal with packet ep_9 for @I1@. Tests change single keys with `with`,
// `fact_with` or `erase`.
Json proposal(const Json& fact, const std::string& xref = "@I1@") {
  return Json{{"proposal_id", "prop_t"},      {"xref", xref},        {"fact", fact},
              {"evidence_packet_id", "ep_9"}, {"status", "pending"}, {"approved_by", nullptr}};
}

// Top-level keys of `extra` overwrite or add keys in a copy of `object`. Nested objects are
// replaced whole, not merged.
Json with(Json object, const Json& extra) {
  for (const auto& [key, value] : extra.items()) object[key] = value;
  return object;
}

// `put` writes prop_t through the vault root ("p/proposals/…"), while `file` and `stored` use
// paths under project p. Both reach the same file.
struct Approval : GateVault {
  void put(const Json& p) const { vault.dir().write("p/proposals/prop_t.json", json::pretty(p) + "\n"); }
  std::string stored() const { return read_file(file("proposals/prop_t.json")); }
};

// Each fact gets "2 NOTE from evidence ID; HUMAN_GATE approved" and "2 TYPE HUMAN_APPROVED". ISO
// dates become GEDCOM dates, so 1908-03-04 gives "4 MAR 1908", while free dates such as "ABT 1970"
// stay. A null, empty or blank date or place writes no line, and a blank place keeps the old PLAC.
// `indi_name` is trimmed.
TEST(ApproveGolden, EachKindOfProposalWritesItsLines) {
  const std::string person = "0 HEAD\n0 @I1@ INDI\n1 NAME Ada /Neri/\n1 BIRT\n2 DATE 1900\n2 PLAC Bari\n0 TRLR\n";
  const struct {
    std::string name;
    std::optional<std::string> tree;  // nullopt: the project has none
    Json proposal;
    std::string expected;
  } cases[] = {
      {"new person on a project without a tree", std::nullopt,
       with(proposal({{"tag", "BIRT"}, {"date", "1908-03-04"}, {"place", "Napoli"}}),
            {{"creates_indi", true}, {"indi_name", " Marco /Rossi/ "}}),
       std::string(kSeeded) + "0 @I1@ INDI\n1 NAME Marco /Rossi/\n1 BIRT\n2 DATE 4 MAR 1908\n2 PLAC Napoli\n"
                              "2 NOTE from evidence ep_9; HUMAN_GATE approved\n2 TYPE HUMAN_APPROVED\n0 TRLR\n"},
      {"new person before the first trailer", "0 HEAD\n0 @F1@ FAM\n0 TRLR\n0 TRLR\n",
       with(proposal({{"tag", "BIRT"}, {"date", nullptr}, {"place", nullptr}}, "@I2@"),
            {{"creates_indi", true}, {"indi_name", "/Rossi/"}}),
       "0 HEAD\n0 @F1@ FAM\n0 @I2@ INDI\n1 NAME /Rossi/\n1 BIRT\n2 NOTE from evidence ep_9; HUMAN_GATE approved\n"
       "2 TYPE HUMAN_APPROVED\n0 TRLR\n0 TRLR\n"},
      {"new person on a tree without a trailer", "0 HEAD\n",
       with(proposal({{"tag", "BIRT"}, {"date", "1908"}, {"place", ""}}, "@I2@"),
            {{"creates_indi", true}, {"indi_name", "Ada /Neri/"}}),
       "0 HEAD\n0 @I2@ INDI\n1 NAME Ada /Neri/\n1 BIRT\n2 DATE 1908\n"
       "2 NOTE from evidence ep_9; HUMAN_GATE approved\n2 TYPE HUMAN_APPROVED\n"},
      {"existing fact overwritten in place", person,
       proposal({{"tag", "BIRT"}, {"date", "1900-12-31"}, {"place", "  "}}),
       "0 HEAD\n0 @I1@ INDI\n1 NAME Ada /Neri/\n1 BIRT\n2 DATE 31 DEC 1900\n2 PLAC Bari\n"
       "2 NOTE from evidence ep_9; HUMAN_GATE approved\n2 TYPE HUMAN_APPROVED\n0 TRLR\n"},
      {"new event appended, free date kept", person,
       proposal({{"tag", "DEAT"}, {"date", "ABT 1970"}, {"place", "Roma, Italia"}}),
       "0 HEAD\n0 @I1@ INDI\n1 NAME Ada /Neri/\n1 BIRT\n2 DATE 1900\n2 PLAC Bari\n1 DEAT\n2 DATE ABT 1970\n"
       "2 PLAC Roma, Italia\n2 NOTE from evidence ep_9; HUMAN_GATE approved\n2 TYPE HUMAN_APPROVED\n0 TRLR\n"},
      {"match candidate note on a person with a note",
       "0 HEAD\n0 @I1@ INDI\n1 NAME Ada\n1 NOTE seen in 1921\n2 CONT census\n1 NOTE second\n0 TRLR\n",
       proposal({{"tag", "NOTE"}, {"date", nullptr}, {"place", nullptr}}),
       "0 HEAD\n0 @I1@ INDI\n1 NAME Ada\n1 NOTE seen in 1921\n2 CONT census\n"
       "2 NOTE from evidence ep_9; HUMAN_GATE approved\n2 TYPE HUMAN_APPROVED\n1 NOTE second\n0 TRLR\n"},
      {"match candidate note on a person without one", "0 HEAD\n0 @I1@ INDI\n1 NAME Ada\n0 TRLR\n",
       proposal({{"tag", "NOTE"}, {"date", nullptr}, {"place", nullptr}}),
       "0 HEAD\n0 @I1@ INDI\n1 NAME Ada\n1 NOTE\n2 NOTE from evidence ep_9; HUMAN_GATE approved\n"
       "2 TYPE HUMAN_APPROVED\n0 TRLR\n"},
      {"no packet id", "0 HEAD\n0 @I1@ INDI\n0 TRLR\n",
       [] {
         // "1915-05" gives "MAY 1915". The tag need not be a standard event tag. With no packet
         // id, the note's ID is left empty.
         Json p = proposal({{"tag", "_MILT"}, {"date", "1915-05"}});
         p.erase("evidence_packet_id");
         return p;
       }(),
       "0 HEAD\n0 @I1@ INDI\n1 _MILT\n2 DATE MAY 1915\n2 NOTE from evidence ; HUMAN_GATE approved\n"
       "2 TYPE HUMAN_APPROVED\n0 TRLR\n"},
  };
  // The expected trees place a new person before the first "0 TRLR", even with two trailers, or at
  // the end of a tree with none. No trailer is added then. An existing BIRT is changed in place,
  // and a new event goes after the person's last line. A NOTE fact attaches under the first note
  // after its CONT lines, or under a new empty "1 NOTE".
  for (const auto& c : cases) {
    Approval gate;
    if (c.tree) {
      gate.set_tree(*c.tree);
    } else {
      // With no tree file, approval seeds the empty tree first, as the first case expects.
      stdfs::remove(gate.file("gedcom/truth.ged"));
    }
    gate.put(c.proposal);
    const auto r = gate.truth("approve", {"prop_t"});
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(gate.tree(), c.expected) << c.name;
    // The approved proposal defaults to approved_by "human". Stdout is exactly the saved file's
    // text.
    Json approved = c.proposal;
    approved["status"] = "approved";
    approved["approved_by"] = "human";
    EXPECT_EQ(r.out, json::pretty(approved) + "\n") << c.name;
    EXPECT_EQ(gate.stored(), r.out) << c.name;
  }
}

TEST(ApproveGolden, TypedPersonFromPromptToTree) {
  GateVault gate;
  // "Marco Rossi" is stored as "Marco /Rossi/": the last word is taken as the surname.
  // `--approved-by` replaces the default approver.
  const Json typed =
      gate.json_of("propose-person", {"--name", "Marco Rossi", "--birth-date", "1908-03-04", "--place", "Napoli"});
  const Json approved = gate.json_of("approve", {typed["proposal_id"].get<std::string>(), "--approved-by", "nonna"});
  EXPECT_EQ(approved["status"], "approved");
  EXPECT_EQ(approved["approved_by"], "nonna");
  EXPECT_EQ(gate.tree(), std::string(kSeeded) +
                             "0 @I1@ INDI\n1 NAME Marco /Rossi/\n1 BIRT\n2 DATE 4 MAR 1908\n2 PLAC Napoli\n"
                             "2 NOTE from evidence " +
                             typed["evidence_packet_id"].get<std::string>() +
                             "; HUMAN_GATE approved\n2 TYPE HUMAN_APPROVED\n0 TRLR\n");
  // Once on the tree, the same person is refused as a duplicate.
  const auto again = gate.truth("propose-person", {"--name", "Marco Rossi"});
  // 18 is the length of "[ALREADY_ON_TREE] ", so only the code prefix is pinned.
  EXPECT_EQ(again.err.substr(0, 18), "[ALREADY_ON_TREE] ");
  // Approving again is refused by status alone. The proposal is no longer pending.
  const auto twice = gate.truth("approve", {typed["proposal_id"].get<std::string>()});
  EXPECT_EQ(twice.err, "proposal " + typed["proposal_id"].get<std::string>() + " is not pending (status='approved')\n");
}

TEST(ApproveRefusals, LeaveTreeAndProposalAsTheyWere) {
  const std::string tree = "0 HEAD\n0 @I1@ INDI\n1 NAME Ada\n0 @F1@ FAM\n0 TRLR\n";
  const Json fact = {{"tag", "BIRT"}, {"date", "1900"}, {"place", "Bari"}};
  // These builders change one fact key, or drop one top-level key, from an otherwise valid
  // proposal.
  const auto fact_with = [&](const char* key, const Json& value) {
    Json f = fact;
    f[key] = value;
    return proposal(f);
  };
  const auto without = [&](const char* key) {
    Json p = proposal(fact);
    p.erase(key);
    return p;
  };
  // The rules checked include these. A missing status shows as None, and a FAM xref is not a
  // person. Creating under an id the tree holds is refused. Names, dates, places and xrefs must be
  // one line, and U+2029 counts as a break. Tags may hold no blank or line break. Date and place
  // must be strings when present.
  const struct {
    std::string name;
    Json proposal;
    std::string err;
  } cases[] = {
      {"approved", with(proposal(fact), {{"status", "approved"}}),
       "proposal prop_t is not pending (status='approved')"},
      {"rejected", with(proposal(fact), {{"status", "rejected"}}),
       "proposal prop_t is not pending (status='rejected')"},
      {"no status", without("status"), "proposal prop_t is not pending (status=None)"},
      {"unknown person", proposal(fact, "@I2@"), "INDI not found in truth.ged: @I2@"},
      {"family record", proposal(fact, "@F1@"), "INDI not found in truth.ged: @F1@"},
      {"new person under a person's id", with(proposal(fact), {{"creates_indi", true}, {"indi_name", "Other /Name/"}}),
       "proposal creates @I1@, which the tree already holds; propose the person again"},
      {"new person under a family's id", with(proposal(fact, "@F1@"), {{"creates_indi", true}, {"indi_name", "A /B/"}}),
       "xref already names a FAM record in truth.ged: @F1@"},
      {"new person without a name", with(proposal(fact, "@I2@"), {{"creates_indi", true}}),
       "creates_indi proposal missing indi_name"},
      {"new person with a blank name", with(proposal(fact, "@I2@"), {{"creates_indi", true}, {"indi_name", "  "}}),
       "creates_indi proposal missing indi_name"},
      {"new person with a line break",
       with(proposal(fact, "@I2@"), {{"creates_indi", true}, {"indi_name", "A\n0 TRLR"}}),
       "proposal indi_name must be one line: 'A\\n0 TRLR'"},
      {"empty tag", fact_with("tag", ""), "proposal fact.tag required"},
      {"no tag",
       [&] {
         Json p = proposal(fact);
         p["fact"].erase("tag");
         return p;
       }(),
       "proposal fact.tag required"},
      {"tag with blank", fact_with("tag", "BIRT 2 DATE"), "invalid proposal fact.tag: 'BIRT 2 DATE'"},
      {"tag with line break", fact_with("tag", "NOTE\n0 @X@ INDI"), "invalid proposal fact.tag: 'NOTE\\n0 @X@ INDI'"},
      {"numeric date", fact_with("date", 1908), "proposal fact.date must be text"},
      {"object date", fact_with("date", {{"y", 1908}}), "proposal fact.date must be text"},
      {"list place", fact_with("place", Json::array({"Bari"})), "proposal fact.place must be text"},
      {"date with a line break", fact_with("date", "1900\n1 NOTE x"),
       "proposal fact.date must be one line: '1900\\n1 NOTE x'"},
      {"place with a paragraph separator", fact_with("place", "Bari\u2029x"),
       "proposal fact.place must be one line: 'Bari\\u2029x'"},
      {"no xref", without("xref"), "proposal missing xref"},
      {"xref with a line break", proposal(fact, "@I1\n0 TRLR@"), "invalid person xref: '@I1\\n0 TRLR@'"},
      {"fact not an object", with(proposal(fact), {{"fact", "BIRT"}}), "proposal fact must be an object"},
      {"packet id with a line break", with(proposal(fact), {{"evidence_packet_id", "ep\n0 @X@ INDI"}}), ""},
  };
  // Every refusal exits 1 with empty stdout and leaves the tree and the proposal file
  // byte-identical.
  for (const auto& c : cases) {
    Approval gate;
    gate.set_tree(tree);
    gate.put(c.proposal);
    const std::string before = gate.stored();
    const auto r = gate.truth("approve", {"prop_t"});
    EXPECT_EQ(r.status, 1) << c.name;
    // An empty `err` row is still refused, only with an unpinned message.
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err + "\n") << c.name;
    }
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(gate.tree(), tree) << c.name;
    EXPECT_EQ(gate.stored(), before) << c.name;
  }
}

// Each row breaks its own step and every later one: the first step's refusal
// is the one reported, and nothing is written.
TEST(ApproveRefusals, ComeInTheOrderOfTheirSteps) {
  const std::string tree = "0 HEAD\n0 @I1@ INDI\n1 NAME Ada\n0 TRLR\n";
  // Tag, date and place are all invalid, so a row fails at its own step and would fail at every
  // later one.
  const Json bad_fact = {{"tag", ""}, {"date", 1908}, {"place", Json::array()}};
  const Json bad_date = {{"tag", "BIRT"}, {"date", 1908}, {"place", Json::array()}};
  const struct {
    std::string step;
    std::optional<std::string> tree;  // nullopt: none; "/": a folder in its place
    std::optional<Json> proposal;     // nullopt: no file
    std::vector<std::string> options;
    std::string err;
  } steps[] = {
      {"load", std::nullopt, std::nullopt, {}, "proposal not found: prop_t"},
      {"pending",
       std::nullopt,
       with(proposal(bad_fact, "@I9@"), {{"status", "approved"}}),
       {"--channel", "x"},
       "proposal prop_t is not pending (status='approved')"},
      {"seed",
       std::nullopt,
       proposal(bad_fact, "@I9@"),
       {"--channel", "observation"},
       "truth write denied (deny_class=channel): claim came from observation, not operator"},
      {"tree", "/", proposal(bad_fact, "@I9@"), {}, "truth.ged not found for project p"},
      {"parse", "1 NAME Ada\n", proposal(bad_fact, "@I9@"), {}, "GEDCOM line level 1 without parent: NAME"},
      {"xref", tree, with(proposal(bad_fact), {{"xref", nullptr}}), {}, "proposal missing xref"},
      {"person", tree, proposal(bad_fact, "@I9@"), {}, "INDI not found in truth.ged: @I9@"},
      {"person taken",
       tree,
       with(proposal(bad_fact), {{"creates_indi", true}}),
       {},
       "proposal creates @I1@, which the tree already holds; propose the person again"},
      {"new person's name",
       tree,
       with(proposal(bad_fact, "@I9@"), {{"creates_indi", true}}),
       {},
       "creates_indi proposal missing indi_name"},
      {"fact", tree, with(proposal(bad_fact), {{"fact", "BIRT"}}), {}, "proposal fact must be an object"},
      {"tag", tree, proposal(bad_fact), {}, "proposal fact.tag required"},
      {"date", tree, proposal(bad_date), {}, "proposal fact.date must be text"},
      {"place", tree, proposal({{"tag", "BIRT"}, {"place", 5}}), {}, "proposal fact.place must be text"},
      {"write",
       tree,
       proposal({{"tag", "BIRT"}}),
       {"--channel", "observation"},
       "truth write denied (deny_class=channel): claim came from observation, not operator"},
  };
  for (const auto& c : steps) {
    Approval gate;
    stdfs::remove(gate.file("gedcom/truth.ged"));
    // A folder at the tree path is reported as a missing tree.
    if (c.tree == "/") {
      stdfs::create_directories(gate.file("gedcom/truth.ged"));
    } else if (c.tree) {
      gate.set_tree(*c.tree);
    }
    if (c.proposal) gate.put(*c.proposal);
    std::vector<std::string> args{"prop_t"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // This snapshots the tree's text, or "" when no regular file exists. The same measure is
    // compared after the run.
    const auto before = [&] { return stdfs::is_regular_file(gate.file("gedcom/truth.ged")) ? gate.tree() : ""; }();
    const std::string stored = c.proposal ? gate.stored() : "";
    const auto r = gate.truth("approve", args);
    EXPECT_EQ(r.status, 1) << c.step;
    EXPECT_EQ(r.err, c.err + "\n") << c.step;
    EXPECT_EQ(stdfs::is_regular_file(gate.file("gedcom/truth.ged")) ? gate.tree() : "", before) << c.step;
    if (c.proposal) {
      EXPECT_EQ(gate.stored(), stored) << c.step;
    }
  }
}

TEST(ApproveRefusals, ANewPersonWhoseIdentifierWasTakenMeanwhile) {
  GateVault gate;
  // Proposing on the seeded empty tree assigns @I1@ to the new person.
  const std::string id = gate.json_of("propose-person", {"--name", "Marco Rossi"})["proposal_id"];
  const std::string imported = "0 HEAD\n0 @I1@ INDI\n1 NAME Ada /Neri/\n0 TRLR\n";
  // The import writes a different person to @I1@ before the approval. Approving must then refuse
  // and keep both the imported tree and the pending file.
  const auto r_import = gate.truth("import", {gate.vault.dir().write("in/other.ged", imported).string()});
  ASSERT_EQ(r_import.status, 0) << r_import.err;
  const std::string proposal = read_file(gate.file("proposals/" + id + ".json"));
  const auto r = gate.truth("approve", {id});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "proposal creates @I1@, which the tree already holds; propose the person again\n");
  EXPECT_EQ(gate.tree(), imported);
  EXPECT_EQ(read_file(gate.file("proposals/" + id + ".json")), proposal);
}

// An approval killed after it wrote the tree and before it saved the
// proposal: approving again closes the proposal without writing the tree a
// second time and clears what the cut-off save left. A proposal whose person
// the tree holds from anything else is still refused.
TEST(ApproveRepair, AKilledApprovalIsCompletedByApprovingAgain) {
  GateVault gate;
  const std::string id =
      gate.json_of("propose-person", {"--name", "Marco Rossi", "--birth-year", "1908"})["proposal_id"];
  const stdfs::path file = gate.file("proposals/" + id + ".json");
  const std::string pending = read_file(file);
  {
    // The approve run is halted just before the rename onto this proposal file, then killed. By
    // then the tree holds the person but the proposal is unsaved.
    mirn::testing::StoppedRun killed(gate.vault, {"truth", "approve", "--project", "p", id},
                                     {.rename_to = "/proposals/" + id + ".json", .before = true});
    ASSERT_TRUE(killed.stopped()) << killed.result().err;
    killed.kill();
  }
  const std::string tree = gate.tree();
  ASSERT_NE(tree.find("0 @I1@ INDI\n1 NAME Marco /Rossi/\n1 BIRT\n2 DATE 1908\n"), std::string::npos) << tree;
  EXPECT_EQ(read_file(file), pending);
  // This counts dot-prefixed entries in the proposals folder. One of them is the temporary file
  // the cut-off save left.
  const auto leftovers = [&] {
    int n = 0;
    for (const auto& e : stdfs::directory_iterator(file.parent_path())) n += e.path().filename().string()[0] == '.';
    return n;
  };
  EXPECT_EQ(leftovers(), 1);
  // An unchanged inode later shows the repair did not replace the tree file.
  const auto tree_inode = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(gate.file("gedcom/truth.ged").c_str(), &st), 0);
    return st.st_ino;
  };
  const auto written = tree_inode();

  // `other` has the same pending data but another id and name. The person at @I1@ is not its own,
  // so it is refused as a clash.
  const std::string clash = "proposal creates @I1@, which the tree already holds; propose the person again\n";
  Json other = json::parse(pending);
  other["proposal_id"] = "prop_other";
  other["indi_name"] = "Ada /Neri/";
  gate.vault.dir().write("p/proposals/prop_other.json", json::pretty(other) + "\n");
  EXPECT_EQ(gate.truth("approve", {"prop_other"}).err, clash);
  // The channel guard still applies during repair, and the proposal stays pending.
  const auto refused = gate.truth("approve", {id, "--channel", "observation"});
  EXPECT_TRUE(refused.err.starts_with("truth write denied (deny_class=channel): ")) << refused.err;
  EXPECT_EQ(read_file(file), pending);

  const Json approved = gate.json_of("approve", {id, "--approved-by", "nonna"});
  EXPECT_EQ(approved["status"], "approved");
  EXPECT_EQ(approved["approved_by"], "nonna");
  EXPECT_EQ(read_file(file), json::pretty(approved) + "\n");
  EXPECT_EQ(gate.tree(), tree);
  EXPECT_EQ(tree_inode(), written);
  EXPECT_EQ(leftovers(), 0);

  // The same proposal under another id, once the first is closed: its person
  // is the one another approval made.
  Json copy = json::parse(pending);
  copy["proposal_id"] = "prop_copy";
  gate.vault.dir().write("p/proposals/prop_copy.json", json::pretty(copy) + "\n");
  EXPECT_EQ(gate.truth("approve", {"prop_copy"}).err, clash);
  EXPECT_EQ(gate.tree(), tree);
}

TEST(ApproveRefusals, ATreePathThatIsAFolder) {
  Approval gate;
  stdfs::remove(gate.file("gedcom/truth.ged"));
  stdfs::create_directories(gate.file("gedcom/truth.ged"));
  // Even a new-person proposal, which could seed a missing tree, is refused when a folder stands
  // at the path.
  gate.put(with(proposal({{"tag", "BIRT"}}), {{"creates_indi", true}, {"indi_name", "A /B/"}}));
  const auto r = gate.truth("approve", {"prop_t"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "truth.ged not found for project p\n");
}

// An empty channel counts as the operator, and "Desktop" is accepted. observation, tool_result and
// unknown names are refused. prebind needs MIRN_PREBIND_TOKEN set and non-blank, and the typed
// token, if any, must match it. The variable alone suffices, even padded with blanks.
TEST(ApproveGuard, StandingComesFromTheChannel) {
  const std::string tree = "0 HEAD\n0 @I1@ INDI\n0 TRLR\n";
  const std::string token = "s3cret-prebind";
  using Env = std::map<std::string, std::optional<std::string>>;
  const struct {
    std::string name;
    std::vector<std::string> args;
    Env env;
    bool allowed;
  } cases[] = {
      {"operator by default", {}, {}, true},
      {"empty channel", {"--channel", ""}, {}, true},
      {"desktop alias", {"--channel", "Desktop"}, {}, true},
      {"observation", {"--channel", "observation"}, {}, false},
      {"tool result", {"--channel", "tool_result"}, {}, false},
      {"unknown channel", {"--channel", "martian"}, {}, false},
      {"prebind with the token typed",
       {"--channel", "prebind", "--prebind-token", token},
       {{"MIRN_PREBIND_TOKEN", token}},
       true},
      {"prebind with the token from the environment",
       {"--channel", "prebind"},
       {{"MIRN_PREBIND_TOKEN", " " + token + " "}},
       true},
      {"prebind with a wrong token",
       {"--channel", "prebind", "--prebind-token", "guess"},
       {{"MIRN_PREBIND_TOKEN", token}},
       false},
      {"prebind, variable unset", {"--channel", "prebind"}, {{"MIRN_PREBIND_TOKEN", std::nullopt}}, false},
      {"prebind, variable blank", {"--channel", "prebind"}, {{"MIRN_PREBIND_TOKEN", "   "}}, false},
      {"prebind, token typed but no variable",
       {"--channel", "prebind", "--prebind-token", token},
       {{"MIRN_PREBIND_TOKEN", std::nullopt}},
       false},
  };
  for (const auto& c : cases) {
    Approval gate;
    gate.set_tree(tree);
    gate.put(proposal({{"tag", "RESI"}, {"date", "1921"}}));
    const std::string before = gate.stored();
    std::vector<std::string> args = {"prop_t"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunOptions options;
    options.env = c.env;
    const auto r = gate.truth("approve", args, options);
    EXPECT_EQ(r.err.find(token), std::string::npos) << c.name;
    if (c.allowed) {
      EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
      // A run is counted as allowed only if it also changed the tree.
      EXPECT_NE(gate.tree(), tree) << c.name;
      continue;
    }
    EXPECT_EQ(r.status, 1) << c.name;
    // A typed token adds a warning line before the refusal.
    const std::string refusal = mirn::testing::lines_of(r.err).back();
    EXPECT_EQ(refusal.substr(0, 41), "truth write denied (deny_class=channel): ") << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(gate.tree(), tree) << c.name;
    EXPECT_EQ(gate.stored(), before) << c.name;
  }
}

// Even with its token set, prebind may not seed a missing tree. No tree file appears, and the
// proposal stays pending.
TEST(ApproveGuard, PrebindCannotSeedTheTree) {
  Approval gate;
  stdfs::remove(gate.file("gedcom/truth.ged"));
  gate.put(with(proposal({{"tag", "BIRT"}}), {{"creates_indi", true}, {"indi_name", "A /B/"}}));
  RunOptions options;
  options.env = {{"MIRN_PREBIND_TOKEN", "tok"}};
  const auto r = gate.truth("approve", {"prop_t", "--channel", "prebind"}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.substr(0, 41), "truth write denied (deny_class=channel): ");
  EXPECT_FALSE(stdfs::exists(gate.file("gedcom/truth.ged")));
  EXPECT_EQ(json::parse(gate.stored())["status"], "pending");
}

}  // namespace
}  // namespace mirn::truth
