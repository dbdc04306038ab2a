// Evidence packets: the validation rules, and accept / packets / packet run
// through the real program.
#include "truth/packets.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/errors.h"
#include "truth/gate_testing.h"

namespace mirn::truth {
namespace {

using testing::GateVault;
using testing::packet_for;
namespace stdfs = std::filesystem;

// Returns the thrown message, or "" for a valid packet. Other exception types propagate and fail
// the test.
std::string validation_message(const Json& packet) {
  try {
    validate_evidence_packet(fs::Env::posix(), packet);
    return "";
  } catch (const InvalidValueError& e) {
    return e.what();
  }
}

// Each case starts from a fresh complete packet. Missing keys are listed in REQUIRED_PACKET_KEYS
// order, not in erase order, and bad values are shown as Python-style literals such as None, False
// or a quoted string.
TEST(ValidateEvidencePacket, RulesInOrderWithTheirMessages) {
  const struct {
    std::string name;
    std::function<void(Json&)> change;
    std::string message;  // empty: valid
  } cases[] = {
      {"complete", [](Json&) {}, ""},
      {"no merge", [](Json& p) { p.erase("merge"); }, "evidence packet missing keys: merge"},
      {"no merge nor source", [](Json& p) { p.erase("merge"), p.erase("source"); },
       "evidence packet missing keys: source, merge"},
      {"all missing", [](Json& p) { p = Json::object(); },
       "evidence packet missing keys: packet_id, portal, person_refs, claim, status, source, added_by, merge"},
      {"merge AUTO", [](Json& p) { p["merge"] = "AUTO"; }, "merge must be one of ['HUMAN_GATE_REQUIRED'], got 'AUTO'"},
      {"merge null", [](Json& p) { p["merge"] = nullptr; }, "merge must be one of ['HUMAN_GATE_REQUIRED'], got None"},
      {"merge list", [](Json& p) { p["merge"] = Json::array({"HUMAN_GATE_REQUIRED"}); },
       "merge must be one of ['HUMAN_GATE_REQUIRED'], got ['HUMAN_GATE_REQUIRED']"},
      {"merge quoted", [](Json& p) { p["merge"] = "it's"; },
       "merge must be one of ['HUMAN_GATE_REQUIRED'], got \"it's\""},
      {"merge checked before packet_id", [](Json& p) { p["merge"] = false, p["packet_id"] = ""; },
       "merge must be one of ['HUMAN_GATE_REQUIRED'], got False"},
      {"empty packet_id", [](Json& p) { p["packet_id"] = ""; }, "packet_id must be a non-empty string"},
      {"numeric packet_id", [](Json& p) { p["packet_id"] = 5; }, "packet_id must be a non-empty string"},
      {"empty person_refs", [](Json& p) { p["person_refs"] = Json::array(); }, "person_refs must be a non-empty list"},
      {"person_refs text", [](Json& p) { p["person_refs"] = "@I1@"; }, "person_refs must be a non-empty list"},
      {"person_refs with an empty text", [](Json& p) { p["person_refs"] = Json::array({""}); }, ""},
      {"claim list", [](Json& p) { p["claim"] = Json::array(); }, "claim must be an object"},
      {"claim null", [](Json& p) { p["claim"] = nullptr; }, "claim must be an object"},
      {"claim without fact", [](Json& p) { p["claim"].erase("fact"); }, "claim missing keys: fact"},
      {"source list", [](Json& p) { p["source"] = Json::array({"paper"}); }, "source must be an object"},
      {"source null", [](Json& p) { p["source"] = nullptr; }, "source must be an object"},
      {"source empty", [](Json& p) { p["source"] = Json::object(); }, "source missing keys: kind, ref"},
      {"source without ref", [](Json& p) { p["source"].erase("ref"); }, "source missing keys: ref"},
      {"null members only need presence",
       [](Json& p) {
         // The keys only have to be present, so null values still pass.
         p["portal"] = nullptr, p["status"] = nullptr, p["added_by"] = nullptr, p["claim"]["fact"] = nullptr;
       },
       ""},
      {"not an object", [](Json& p) { p = Json::array({1}); }, "evidence packet must be a JSON object"},
  };
  for (const auto& c : cases) {
    Json packet = packet_for("ep_1");
    c.change(packet);
    EXPECT_EQ(validation_message(packet), c.message) << c.name;
  }
}

// Covers the path branch: a missing file gives NotFoundError, truncated JSON gives
// InvalidValueError, and a valid file reads back equal to what was written.
TEST(ValidateEvidencePacket, FromAFile) {
  mirn::testing::TempDir dir;
  EXPECT_THROW(validate_evidence_packet(fs::Env::posix(), dir.path() / "missing.json"), NotFoundError);
  EXPECT_THROW(validate_evidence_packet(fs::Env::posix(), dir.write("bad.json", "{\"packet_id\": ")),
               InvalidValueError);
  const Json read =
      validate_evidence_packet(fs::Env::posix(), dir.write("ok.json", json::pretty(packet_for("ep_1")))).to_json();
  EXPECT_EQ(read, packet_for("ep_1"));
}

TEST(AcceptCommand, StoresThePacketAsReceived) {
  GateVault gate;
  Json packet = packet_for("ep_x");
  // Producer members travel unchanged, in their order, and no default is added.
  packet["htr"] = {{"job", "j1"}, {"llm_nas", false}};
  packet["doctrine"] = {{"zeta", true}, {"alpha", false}};
  packet["claim"]["transcript"] = "Nata a Napoli \u2014 1921";
  const std::string stored = json::pretty(packet) + "\n";
  gate.accept(packet);
  gate.accept(packet);
  EXPECT_EQ(testing::read_file(gate.file("inbox/evidence/ep_x.json")), stored);
  EXPECT_NE(stored.find("\\u2014"), std::string::npos);
  EXPECT_EQ(std::distance(stdfs::directory_iterator(gate.file("inbox/evidence")), stdfs::directory_iterator()), 1);

  // The accept command prints the stored path, not the input path.
  const auto r = gate.truth("accept", {gate.vault.dir().write("in/again.json", stored).string()});
  EXPECT_EQ(r.out, gate.file("inbox/evidence/ep_x.json").string() + "\n");
}

TEST(AcceptCommand, RefusesBadPacketsAndUnsafeIdentifiers) {
  GateVault gate;
  // The inbox is removed so the later check can show that no refused packet created it.
  stdfs::remove_all(gate.file("inbox"));
  const struct {
    std::string name, text, err;
  } cases[] = {
      {"no merge", R"({"packet_id": "ep_a"})",
       "evidence packet missing keys: portal, person_refs, claim, status, source, added_by, merge"},
      {"climbs out", json::pretty(packet_for("../../escape")), "invalid packet_id: '../../escape'"},
      {"separator", json::pretty(packet_for("a/b")), "invalid packet_id: 'a/b'"},
      {"dot dot", json::pretty(packet_for("..")), "invalid packet_id: '..'"},
      {"hidden", json::pretty(packet_for(".ep")), "invalid packet_id: '.ep'"},
      {"blank", json::pretty(packet_for("ep a")), "invalid packet_id: 'ep a'"},
      {"line break", json::pretty(packet_for("ep\na")), "invalid packet_id: 'ep\\na'"},
  };
  // Every refusal exits with 1, prints the rule's message on stderr and writes nothing to stdout.
  for (const auto& c : cases) {
    const auto r = gate.truth("accept", {gate.vault.dir().write("in/bad.json", c.text).string()});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, c.err + "\n") << c.name;
    EXPECT_EQ(r.out, "") << c.name;
  }
  const auto missing = gate.truth("accept", {(gate.vault.root() / "nowhere.json").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("nowhere.json"), std::string::npos);
  const auto not_json = gate.truth("accept", {gate.vault.dir().write("in/x.json", "{oops").string()});
  EXPECT_EQ(not_json.status, 1);
  EXPECT_NE(not_json.err, "");
  // A bad packet is refused before the project is looked up.
  const auto no_project =
      gate.vault.run({"truth", "accept", "--project", "nope", gate.vault.dir().write("in/y.json", "[]").string()});
  EXPECT_EQ(no_project.err, "evidence packet must be a JSON object\n");
  // Neither the inbox nor a file outside the project appears after the unsafe ids.
  EXPECT_FALSE(stdfs::exists(gate.file("inbox")));
  EXPECT_FALSE(stdfs::exists(gate.vault.root() / "escape.json"));
}

TEST(PacketsCommand, ListsInFileNameOrderAndStopsOnOneBadPacket) {
  GateVault gate;
  // An empty listing prints "[]" both with and without --json, and also when the inbox folder is
  // missing.
  EXPECT_EQ(gate.truth("packets").out, "[]\n");
  stdfs::remove_all(gate.file("inbox"));
  EXPECT_EQ(gate.truth("packets", {"--json"}).out, "[]\n");

  // Code-point order puts "ep_B" before "ep_a" because uppercase letters sort before lowercase.
  // The .txt file is ignored.
  for (const std::string id : {"ep_b", "ep_B", "ep_a"}) gate.accept(packet_for(id));
  gate.vault.dir().write("p/inbox/evidence/notes.txt", "not a packet");
  const Json listed = gate.json_of("packets");
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]["packet_id"], "ep_B");
  EXPECT_EQ(listed[1]["packet_id"], "ep_a");
  EXPECT_EQ(listed[2]["packet_id"], "ep_b");

  // A file that does not parse fails the whole listing, leaving stdout empty.
  gate.vault.dir().write("p/inbox/evidence/zz.json", "{not json");
  auto r = gate.truth("packets");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err, "");
  // The key check runs before the merge check, so "AUTO" goes unreported and only the missing keys
  // are named.
  gate.vault.dir().write("p/inbox/evidence/zz.json", R"({"packet_id": "zz", "merge": "AUTO"})");
  r = gate.truth("packets");
  EXPECT_EQ(r.err, "evidence packet missing keys: portal, person_refs, claim, status, source, added_by\n");
}

// The packet command appends the stored path as a "path" member.
TEST(PacketCommand, AddsOrReplacesThePath) {
  GateVault gate;
  Json packet = packet_for("ep_p");
  gate.accept(packet);
  const std::string path = gate.file("inbox/evidence/ep_p.json").string();
  Json shown = gate.json_of("packet", {"ep_p", "--json"});
  packet["path"] = path;
  EXPECT_EQ(json::pretty(shown), json::pretty(packet));

  // A packet that already has "path" keeps its position, before "after", with only the value
  // replaced by the real location.
  Json with_path = packet_for("ep_q");
  with_path["path"] = "/elsewhere";
  with_path["after"] = 1;
  gate.accept(with_path);
  shown = gate.json_of("packet", {"ep_q"});
  with_path["path"] = gate.file("inbox/evidence/ep_q.json").string();
  EXPECT_EQ(json::pretty(shown), json::pretty(with_path));  // same place in the order

  const struct {
    std::string id, err;
  } failures[] = {
      {"ep_none", "evidence packet not found: ep_none"},
      {"../../p/vault", "invalid packet_id: '../../p/vault'"},
      {"..", "invalid packet_id: '..'"},
  };
  // An unknown id reports not found, and an unsafe id is refused before any lookup.
  for (const auto& f : failures) {
    const auto r = gate.truth("packet", {f.id});
    EXPECT_EQ(r.status, 1) << f.id;
    EXPECT_EQ(r.err, f.err + "\n");
  }
  EXPECT_EQ(gate.vault.run({"truth", "packet", "--project", "nope", "ep_p"}).err, "project not found: nope\n");
}

}  // namespace
}  // namespace mirn::truth
