// A project in a temporary vault and the few steps every black-box test of
// the human gate takes on it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json.h"
#include "common/testing/harness.h"

namespace mirn::truth::testing {

using mirn::testing::read_file;
using mirn::testing::RunOptions;
using mirn::testing::RunResult;
using Path = std::filesystem::path;

// A packet that passes validation: a RESI fact for @I1@ from a paper source.
inline Json packet_for(const std::string& packet_id, const std::string& xref = "@I1@",
                       const std::string& fact = "RESI") {
  return Json{{"packet_id", packet_id},
              {"portal", "htr"},
              {"person_refs", Json::array({xref})},
              {"claim", {{"fact", fact}, {"date", "1921-05"}, {"place", "Napoli"}}},
              {"status", "CANDIDATE"},
              {"source", {{"kind", "paper"}, {"ref", "transkribus:job1"}}},
              {"added_by", "agent"},
              {"merge", "HUMAN_GATE_REQUIRED"}};
}

struct GateVault {
  GateVault() { vault.create_project("p"); }

  // mirn truth <command> --project p <args...>
  RunResult truth(const std::string& command, std::vector<std::string> args = {},
                  const RunOptions& options = {}) const {
    args.insert(args.begin(), {"truth", command, "--project", "p"});
    return vault.run(args, options);
  }
  Path file(const std::string& rel) const { return vault.project("p") / rel; }
  std::string tree() const { return read_file(file("gedcom/truth.ged")); }
  void set_tree(const std::string& text) const { vault.dir().write("p/gedcom/truth.ged", text); }

  // Writes the packet outside the vault and accepts it.
  void accept(const Json& packet) const { accept_text(json::pretty(packet) + "\n"); }
  void accept_text(const std::string& text) const {
    const Path source = vault.dir().write("in/packet.json", text);
    const RunResult r = truth("accept", {source.string()});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // Runs a command that must succeed and print one JSON document.
  Json json_of(const std::string& command, const std::vector<std::string>& args = {},
               const RunOptions& options = {}) const {
    const RunResult r = truth(command, args, options);
    EXPECT_EQ(r.status, 0) << command << ": " << r.err;
    EXPECT_EQ(r.err, "");
    return r.status == 0 ? json::parse(r.out) : Json();
  }
  // The pending proposal made from an accepted packet; returns its id.
  std::string propose(const Json& packet) const {
    accept(packet);
    return json_of("propose", {packet["packet_id"].get<std::string>()})["proposal_id"].get<std::string>();
  }

  mirn::testing::TempVault vault;
};

}  // namespace mirn::truth::testing
