/*
 * Checks render_lineage_svg by exact output for an empty plan and by substrings for filled plans:
 * height, box positions, connectors, fallbacks and escaping. The helpers build a FindPlan from
 * bare person hints and count occurrences in the SVG text. The last test writes through the real
 * file system into a nested temporary path.
 */
#include "find/lineage.h"

#include <gtest/gtest.h>

#include "common/testing/harness.h"
#include "find/plan.h"

namespace mirn::find {
namespace {

// Each subject carries only the person; its other four members are left default.
FindPlan plan_of(const std::vector<extract::PersonHint>& people, std::string project = "rossi-demo") {
  FindPlan plan;
  plan.project_id = std::move(project);
  for (const extract::PersonHint& p : people) plan.subjects.push_back(FindSubject{p, {}, {}, {}, {}});
  return plan;
}

extract::PersonHint person(std::string name, std::string place = "", std::optional<long long> year = {}) {
  extract::PersonHint p;
  p.name = std::move(name);
  p.place = std::move(place);
  p.birth_year = year;
  return p;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // Searching again from at + 1 also counts overlapping matches.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(LineageSvg, EmptyPlanDrawsThePlaceholder) {
  // The empty plan is compared whole, so any change to the fixed header or to the placeholder
  // shows up here.
  EXPECT_EQ(render_lineage_svg(plan_of({})),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" height=\"184\" role=\"img\" "
            "aria-labelledby=\"title desc\">\n"
            "<title id=\"title\">Lineage sketch — rossi-demo (not truth.ged)</title>\n"
            "<desc id=\"desc\">Deterministic FIND-plan sketch. Synthetic / public-bio only. Human Approve remains "
            "the tree write.</desc>\n"
            "<rect width=\"100%\" height=\"100%\" fill=\"#f7f4ee\"/>\n"
            "<text x=\"24\" y=\"28\" fill=\"#1a1a1a\" font-size=\"16\" font-family=\"Georgia, serif\">Lineage "
            "sketch — rossi-demo (not truth.ged)</text>\n"
            "<text x=\"24\" y=\"80\" fill=\"#4a4a4a\" font-size=\"14\" font-family=\"system-ui, sans-serif\">No "
            "subjects — clarify name / place / date (K249) before drawing a tree.</text>\n"
            "</svg>\n");
  EXPECT_NE(render_lineage_svg(plan_of({}, "")).find("Lineage sketch — find (not truth.ged)"), std::string::npos);
}

TEST(LineageSvg, BoxesConnectorsAndEscapes) {
  const std::string one = render_lineage_svg(plan_of({person("Maria Rossi", "Bari", 1901)}));
  // A single subject gets the same height of 184 as an empty plan.
  EXPECT_NE(one.find("height=\"184\""), std::string::npos);
  EXPECT_EQ(count(one, "<rect x=\"24\""), 1u);
  EXPECT_EQ(count(one, "<line"), 0u);
  EXPECT_NE(one.find(">Bari · 1901</text>"), std::string::npos);

  extract::PersonHint dated = person("Tom & <Jerry>", "", {});
  // Three subjects: a name with quotes, one with markup characters and no place or year, one with
  // no name; the project id itself needs escaping.
  const std::string three = render_lineage_svg(plan_of({person("A'B \"C\""), dated, person("", "Bari", 1890)}, "a<b"));
  EXPECT_NE(three.find("height=\"328\""), std::string::npos);
  // Boxes start at y 48 and step down by 72.
  for (const char* y : {"y=\"48\"", "y=\"120\"", "y=\"192\""})
    EXPECT_NE(three.find("<rect x=\"24\" " + std::string(y)), std::string::npos);
  EXPECT_EQ(count(three, "<line x1=\"320\""), 2u);
  EXPECT_NE(three.find("<line x1=\"320\" y1=\"176\" x2=\"320\" y2=\"192\""), std::string::npos);
  // Apostrophes become &#x27; and double quotes &quot;.
  EXPECT_NE(three.find(">A&#x27;B &quot;C&quot;</text>"), std::string::npos);
  EXPECT_NE(three.find(">Tom &amp; &lt;Jerry&gt;</text>"), std::string::npos);
  // A missing place and a missing year each show as ?.
  EXPECT_NE(three.find(">? · ?</text>"), std::string::npos);
  EXPECT_NE(three.find(">Unknown</text>"), std::string::npos);
  EXPECT_NE(three.find("Lineage sketch — a&lt;b (not truth.ged)"), std::string::npos);
  // Two subjects give 48 + 24 + 144 + 40 = 256.
  EXPECT_NE(render_lineage_svg(plan_of({person("x"), person("y")})).find("height=\"256\""), std::string::npos);
}

TEST(LineageSvg, WriteCreatesTheFolder) {
  testing::TempDir dir;
  // The a/b folders do not exist beforehand; the write must create them.
  const auto path = write_lineage_svg(fs::Env::posix(), dir.path() / "a/b/lineage.svg", plan_of({}));
  EXPECT_EQ(testing::read_file(path), render_lineage_svg(plan_of({})));
}

}  // namespace
}  // namespace mirn::find
