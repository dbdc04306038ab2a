// The whole gate on real family trees: import, accept, propose, approve, and
// nothing but the approved lines changes.
#include <gtest/gtest.h>

#include "common/text.h"
#include "truth/gate_testing.h"

namespace mirn::truth {
namespace {

using testing::GateVault;
using testing::packet_for;

std::vector<std::string> lines_of(const std::string& text) { return text::splitlines(text); }

// The index just after the record that starts with "0 {xref} ".
std::size_t end_of_record(const std::vector<std::string>& lines, const std::string& xref) {
  // Scans to the record's opening line, then past its sub-lines up to the next level-0 line or the
  // end of the tree.
  std::size_t i = 0;
  while (i < lines.size() && lines[i].rfind("0 " + xref + " ", 0) != 0) ++i;
  EXPECT_LT(i, lines.size()) << xref << " not in the tree";
  // The returned index is where new level-1 lines for this person are expected to be inserted.
  for (++i; i < lines.size() && lines[i].rfind("0 ", 0) != 0;) ++i;
  return i;
}

// Each case imports a tree, proposes one fact for one person and approves it. The result must be
// exactly the listed lines, inserted at the end of that person's record. Dates are converted:
// 1998-05-02 becomes "2 DATE 2 MAY 1998" and 1921-07 becomes "2 DATE JUL 1921".
TEST(GateEndToEnd, ApprovedFactIsTheOnlyChange) {
  const struct {
    std::string file, xref, tag, date, place;
    std::vector<std::string> added;  // inserted at the end of the person's record
  } cases[] = {
      {"gedcom/Harry_Potter.ged",
       "@I3@",
       "RESI",
       "1998-05-02",
       "The Burrow, Ottery St Catchpole",
       {"1 RESI", "2 DATE 2 MAY 1998", "2 PLAC The Burrow, Ottery St Catchpole",
        "2 NOTE from evidence ep_hp; HUMAN_GATE approved", "2 TYPE HUMAN_APPROVED"}},
      {"gedcom/willis.ged",
       "@I1399@",
       "EMIG",
       "1921-07",
       "Genova",
       {"1 EMIG", "2 DATE JUL 1921", "2 PLAC Genova", "2 NOTE from evidence ep_hp; HUMAN_GATE approved",
        "2 TYPE HUMAN_APPROVED"}},
  };
  for (const auto& c : cases) {
    GateVault gate;
    const auto imported = gate.truth("import", {mirn::testing::testdata(c.file).string()});
    ASSERT_EQ(imported.status, 0) << c.file << ": " << imported.err;
    const std::vector<std::string> before = lines_of(gate.tree());

    Json packet = packet_for("ep_hp", c.xref, c.tag);
    packet["claim"]["date"] = c.date;
    packet["claim"]["place"] = c.place;
    const std::string id = gate.propose(packet);
    // Proposing must leave the tree untouched; only approval writes it.
    EXPECT_EQ(lines_of(gate.tree()), before) << "proposing wrote the tree";
    const Json approved = gate.json_of("approve", {id});
    EXPECT_EQ(approved["status"], "approved");

    std::vector<std::string> expected = before;
    const auto at = expected.begin() + static_cast<std::ptrdiff_t>(end_of_record(before, c.xref));
    expected.insert(at, c.added.begin(), c.added.end());
    EXPECT_EQ(lines_of(gate.tree()), expected) << c.file;
    // After approval no proposal is left pending.
    EXPECT_EQ(gate.json_of("review"), Json::array());
  }
}

// An approved BIRT for a person who already has a birth changes its DATE line in place, keeps the
// PLAC line, and adds the note and type lines just after the place.
TEST(GateEndToEnd, ExistingBirthIsUpdatedInPlace) {
  GateVault gate;
  ASSERT_EQ(gate.truth("import", {mirn::testing::testdata("gedcom/Harry_Potter.ged").string()}).status, 0);
  std::vector<std::string> expected = lines_of(gate.tree());
  // Ginerva's birth: "2 DATE 11 AUG 1981" and "2 PLAC England" under "1 BIRT".
  const std::size_t end = end_of_record(expected, "@I3@");
  std::size_t date = 0;
  // Scanning down from the record's end leaves date at the first matching line before that end.
  for (std::size_t i = end; i-- > 0;) {
    if (expected[i] == "2 DATE 11 AUG 1981") date = i;
  }
  // Zero means no matching DATE line was found.
  ASSERT_GT(date, 0u);
  ASSERT_EQ(expected[date + 1], "2 PLAC England");
  expected[date] = "2 DATE 12 AUG 1981";
  expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(date + 2),
                  {"2 NOTE from evidence ep_b; HUMAN_GATE approved", "2 TYPE HUMAN_APPROVED"});

  Json packet = packet_for("ep_b", "@I3@", "BIRT");
  packet["claim"]["date"] = "1981-08-12";
  // A null place keeps the existing "2 PLAC England" line unchanged.
  packet["claim"]["place"] = nullptr;
  gate.json_of("approve", {gate.propose(packet)});
  EXPECT_EQ(lines_of(gate.tree()), expected);
}

}  // namespace
}  // namespace mirn::truth
