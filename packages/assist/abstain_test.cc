/*
 * Runs abstain over a table of questions and kernels, checking both whether the answer is
 * representable and the exact reason text, then checks the JSON form of one result.
 */
#include <gtest/gtest.h>

#include "assist/predicates.h"

namespace mirn::assist {
namespace {

TEST(Abstain, AsksAndKernels) {
  const std::string none = "question does not ask for a date/page/act as fact";
  const std::string held = "kernel contains keys for requested date/page/act";
  // Builds the refusal text; several missing kinds come joined by "/" in the order date, page,
  // act, as in "page/act".
  const auto missing = [](const std::string& kinds) {
    return "kernel has no matching key for " + kinds + " (structural abstention — K287)";
  };
  // "Birthday party" finds nothing because "birth" must end at a word boundary, and "atto nascita"
  // fails because a letter follows the "n".
  const struct {
    std::string question;
    Json kernel;
    bool representable;
    std::string reason;
  } cases[] = {
      {"Who was Marco's father?", nullptr, true, none},
      {"Where was he BORN?", Json{{"dates", Json::array()}}, false, missing("date")},
      {"Where was he born?", Json{{"dates", {"1890"}}}, true, held},
      {"How many pages and what act number?", Json::object(), false, missing("page/act")},
      {"what is the act number?", nullptr, false, missing("act")},
      {"Birthday party", nullptr, true, none},             // whole words only
      {"the page count", Json{{"pages", 0}}, true, held},  // 0 and false are present
      {"dod?", Json{{"dates", false}}, true, held},
      {"the dates", Json{{"dates", nullptr}}, false, missing("date")},
      {"the dates", Json{{"dates", ""}}, false, missing("date")},
      {"numero  atto", nullptr, false, missing("act")},
      {"atto n. 12", nullptr, false, missing("act")},
      {"atto n12", nullptr, false, missing("act")},
      {"atto\tn", nullptr, false, missing("act")},
      {"atto nascita", nullptr, true, none},
      {"contratto n. 4", nullptr, true, none},
      {"when, page and act", Json{{"dates", {1}}, {"act_numbers", {{"a", 1}}}}, false, missing("page")},
      {"year of the act", Json{{"act_numbers", {7}}}, false, missing("date")},
  };
  // Each failure message carries the question, naming the row that broke.
  for (const auto& c : cases) {
    const Abstention a = abstain(c.question, c.kernel);
    EXPECT_EQ(a.representable, c.representable) << c.question;
    EXPECT_EQ(a.reason, c.reason) << c.question;
  }
  // "x" matches none of the three patterns, so the not-asked reason comes back whatever the
  // kernel.
  EXPECT_EQ(abstain("x").to_json(), (Json{{"representable", true}, {"reason", none}}));
}

}  // namespace
}  // namespace mirn::assist
