/*
 * Checks earliest_wrong and abstract_repair against loosely typed input: mixed step types,
 * non-boolean ok values, entries that are not objects, and failures with extra or missing members.
 */
#include <gtest/gtest.h>

#include "assist/predicates.h"

namespace mirn::assist {
namespace {

// In the first case step 3 fails earlier in list order, yet step 2 wins as the lower step; step 1
// is ignored because ok is true.
TEST(EarliestWrong, LowestFailedStep) {
  const struct {
    std::string name;
    Json commitments;
    std::optional<Json> result;
  } cases[] = {
      {"lowest failed step",
       Json::parse(
           R"([{"step":3,"ok":false,"claim":"c3"},{"step":1,"ok":true},{"step":2,"ok":false,"claim":"c2","evidence":"e"}])"),
       Json{{"step", 2}, {"claim", "c2"}, {"evidence", "e"}, {"ok", false}}},
      {"only ok exactly false", Json::parse(R"([{"step":0},{"step":1,"ok":0},{"step":2,"ok":null},"x"])"),
       std::nullopt},
      {"first of equal steps",
       Json::parse(R"([{"step":"4","ok":false,"claim":"a"},{"step":4.9,"ok":false,"claim":"b"}])"),
       Json{{"step", 4}, {"claim", "a"}, {"evidence", ""}, {"ok", false}}},
      {"unreadable steps are 0",
       Json::parse(R"([{"step":2,"ok":false},{"step":"x","ok":false,"claim":null,"evidence":7}])"),
       Json{{"step", 0}, {"claim", ""}, {"evidence", "7"}, {"ok", false}}},
      {"huge float is 0", Json::parse(R"([{"step":1e300,"ok":false,"claim":true}])"),
       Json{{"step", 0}, {"claim", "True"}, {"evidence", ""}, {"ok", false}}},
      {"not a list", Json::object(), std::nullopt},
  };
  // The unreadable-step case shows step "x" reading 0 and beating step 2, null claim becoming ""
  // and numeric evidence 7 becoming "7"; 1e300 likewise reads as step 0.
  for (const auto& c : cases) {
    const std::optional<Commitment> got = earliest_wrong(c.commitments);
    ASSERT_EQ(got.has_value(), c.result.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(got->to_json(), *c.result) << c.name;
    }
  }
}

// The first failure carries raw and transcript members that must not reach the plan; the empty
// object exercises every fallback at once.
TEST(AbstractRepair, CarriesOnlyStageHashAndError) {
  // A 64-character hash shows subgoals and last_actions using its first 16 characters while failed
  // keeps it whole.
  const std::string sha(64, 'a');
  const Json failures = Json::array({
      Json{{"stage", "extract"}, {"sha256", sha}, {"error", "boom"}, {"raw", "dump"}, {"transcript", "t"}},
      Json::object(),
      Json{{"stage", "x:"}, {"sha256", ""}, {"error", ""}},
  });
  const Json plan = abstract_repair(failures).to_json();
  EXPECT_EQ(plan,
            (Json{{"goal", "resume failed extract stages without restarting from zero"},
                  {"subgoals", {"retry extract for aaaaaaaaaaaaaaaa", "retry unknown for item", "retry x: for item"}},
                  {"last_actions", {"extract:aaaaaaaaaaaaaaaa", "unknown", "x"}},
                  {"failed",
                   {{{"stage", "extract"}, {"sha256", sha}, {"error", "boom"}},
                    {{"stage", "unknown"}, {"sha256", nullptr}, {"error", "failed"}},
                    {{"stage", "x:"}, {"sha256", ""}, {"error", "failed"}}}},
                  {"raw_dump_omitted", true}}));
  // An empty list still yields a plan, with empty subgoals.
  EXPECT_EQ(abstract_repair(Json::array()).to_json()["subgoals"], Json::array());
}

}  // namespace
}  // namespace mirn::assist
