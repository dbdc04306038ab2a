// The delivered capability manifests and the checks of load_manifest.
#include "capability/manifest.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/errors.h"
#include "common/testing/harness.h"

namespace mirn::capability {
namespace {

using testing::failure_of;

using testing::TempDir;

TEST(CapabilityManifest, DeliveredManifestsLoadAndDoNotOverlap) {
  for (const std::string_view domain : list_domains()) {
    // Read through manifests_dir, so these are the files delivered beside the program.
    const Json manifest = load_manifest(domain);
    EXPECT_EQ(manifest["domain"], std::string(domain));
    EXPECT_FALSE(manifest["tools"].empty()) << domain;
  }
  EXPECT_NO_THROW(assert_exclusive());
  // Twelve files: one per domain and find.json, which no domain names.
  std::size_t files = 0;
  // Only the .json extension is counted, so other files in the folder do not change the total.
  for (const auto& entry : std::filesystem::directory_iterator(manifests_dir()))
    files += entry.path().extension() == ".json";
  EXPECT_EQ(files, 12u);
}

TEST(CapabilityManifest, RefusesUnknownDomainsAndMalformedManifests) {
  // "find" has a file in the folder, as counted above, yet it is refused because it is not in
  // DOMAINS.
  EXPECT_EQ(failure_of([] { load_manifest("find"); }),
            "unknown capability domain 'find'; expected one of ('intake', 'vault', 'portals', 'playbook', 'share', "
            "'security', 'truth', 'htr', 'tint', 'ai', 'citizenship')");

  const TempDir dir;
  // htr.json declares "tint" and fails the domain check. tint.json fails on the number in its
  // tools. ai.json shows that extra fields survive loading.
  dir.write("htr.json", R"({"domain": "tint", "tools": []})");
  dir.write("tint.json", R"({"domain": "tint", "tools": ["a", 1]})");
  dir.write("ai.json", R"({"domain": "ai", "tools": [], "notes": "carried along"})");
  EXPECT_EQ(failure_of([&] { load_manifest("htr", dir.path()); }), "capability manifest domain mismatch: htr");
  EXPECT_EQ(failure_of([&] { load_manifest("tint", dir.path()); }),
            "capability manifest tools must be a string list: tint");
  EXPECT_EQ(load_manifest("ai", dir.path())["notes"], "carried along");
  // No vault.json was written, so the read fails with IoError, not InvalidValueError.
  EXPECT_THROW(load_manifest("vault", dir.path()), IoError);
}

// Each domain lists "<domain>.own". vault and share add "x.shared", and truth adds intake's tool.
TEST(CapabilityManifest, NamesEveryToolListedByTwoDomains) {
  const TempDir dir;
  for (const std::string_view domain : DOMAINS) {
    const std::string name(domain);
    Json tools = Json::array({name + ".own"});
    if (domain == "vault" || domain == "share") tools.push_back("x.shared");
    if (domain == "truth") tools.push_back("intake.own");
    if (domain == "htr") tools = Json::array({"htr.twice", "htr.twice"});  // twice in one domain: no conflict
    dir.write(name + ".json", json::pretty(Json{{"domain", name}, {"tools", tools}}));
  }
  // Conflicts follow DOMAINS order: share comes before truth. Each conflict names first the domain
  // that listed the tool first.
  EXPECT_EQ(failure_of([&] { assert_exclusive(dir.path()); }),
            "capability tools must be mutually exclusive: 'x.shared' in 'vault' and 'share'; "
            "'intake.own' in 'intake' and 'truth'");
}

}  // namespace
}  // namespace mirn::capability
