/*
 * Tests the allowlist rules against a fixed two-entry list, the shipped data file, temporary list
 * files and the URL standard's own parsing cases. Outcomes are turned into strings, so one table
 * holds both accepted addresses and the exact refusal messages.
 */
#include "extract/research_hosts.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/fs.h"
#include "common/json.h"
#include "common/regex.h"
#include "common/testing/harness.h"

namespace mirn::extract {
namespace {

using testing::failure_of;

const std::vector<std::string> kHosts = {"familysearch.org", "antenati.cultura.gov.it"};

// Returns "ok " plus the trimmed address, or the error text, so accepted and refused cases compare
// as plain strings. Any other exception escapes and fails the test.
std::string verdict(const std::string& address) {
  try {
    return "ok " + validate_research_https_url(address, kHosts);
  } catch (const InvalidValueError& e) {
    return e.what();
  }
}

TEST(ResearchHosts, SuffixRule) {
  const struct {
    std::string host;
    bool allowed;
  } cases[] = {
      {"familysearch.org", true},       {"WWW.FamilySearch.org ", true},  {"a.b.familysearch.org", true},
      {"evilfamilysearch.org", false},  {"familysearch.org.evil", false}, {"", false},
      {"user@familysearch.org", false}, {"familysearch.org:443", false},  {"org", false},
  };
  for (const auto& c : cases) EXPECT_EQ(research_https_host_allowed(c.host, kHosts), c.allowed) << c.host;
  // With an empty list no host passes, not even an exact one.
  EXPECT_FALSE(research_https_host_allowed("familysearch.org", {}));
}

TEST(ResearchHosts, ValidatesAddressesInOrder) {
  const struct {
    std::string address, expected;
  } cases[] = {
      {" HTTPS://www.FamilySearch.org/search ", "ok HTTPS://www.FamilySearch.org/search"},
      {"https://familysearch.org?q=1", "ok https://familysearch.org?q=1"},
      {"https://familysearch.org#top", "ok https://familysearch.org#top"},
      {"http://familysearch.org/", "only https:// URLs allowed, got: http://familysearch.org/"},
      {"ftp://x", "only https:// URLs allowed, got: ftp://x"},
      {"https://user@familysearch.org/", "invalid https host: https://user@familysearch.org/"},
      {"https://familysearch.org:443/", "invalid https host: https://familysearch.org:443/"},
      {"https:///path", "invalid https host: https:///path"},
      {"https://?q", "invalid https host: https://?q"},
      {"https://familysearch.org?u=a@b", "invalid https host: https://familysearch.org?u=a@b"},
      // Addresses that browsers would read as another host.
      {"https://evil.example\\.familysearch.org/", "invalid https host: https://evil.example\\.familysearch.org/"},
      {"https://evil.example%2f.familysearch.org/", "invalid https host: https://evil.example%2f.familysearch.org/"},
      {"https://fami ly.familysearch.org/", "invalid https host: https://fami ly.familysearch.org/"},
      {"https://familysearch.org/a b", "invalid https host: https://familysearch.org/a b"},
      {"https://familysearch.org/\x01", "invalid https host: https://familysearch.org/\x01"},
      {"https://familysearch.org./", "invalid https host: https://familysearch.org./"},
      {"https://www..familysearch.org/", "invalid https host: https://www..familysearch.org/"},
      {"https://xn--80ak6aa92e.familysearch.org/", "invalid https host: https://xn--80ak6aa92e.familysearch.org/"},
      {"https://f\u00e4mily.familysearch.org/", "invalid https host: https://f\u00e4mily.familysearch.org/"},
      {"https://192.0x00A80001/", "invalid https host: https://192.0x00A80001/"},
      {"https://foo.0x4/", "invalid https host: https://foo.0x4/"},
      {"https://evilfamilysearch.org/", "research URL host not allowlisted: evilfamilysearch.org"},
      {"https://Example.COM/", "research URL host not allowlisted: example.com"},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict(c.address), c.expected) << c.address;
}

TEST(ResearchHosts, ShippedListAndListsGivenByPath) {
  const std::vector<std::string>& shipped = research_https_hosts();
  // Fixes the shipped file's entry count, so adding or removing a host means updating this number.
  ASSERT_EQ(shipped.size(), 10u);
  // Each shipped entry must come back unchanged as the host of its own https address, so entries
  // have to be lower-case plain hosts.
  for (const std::string& host : shipped) EXPECT_EQ(research_url_host("https://" + host + "/"), host);
  EXPECT_EQ(validate_research_https_url("https://www.familysearch.org/"), "https://www.familysearch.org/");

  testing::TempDir dir;
  const auto empty = research_https_hosts(dir.write("empty.json", R"({"hosts": []})"));
  EXPECT_EQ(failure_of([&] { validate_research_https_url("https://familysearch.org/", empty); }),
            "research URL host not allowlisted: familysearch.org");
  // A null "hosts" member gives an empty list, not an error.
  EXPECT_TRUE(research_https_hosts(dir.write("null.json", R"({"note": "x", "hosts": null})")).empty());
  // Entries are trimmed and lower-cased, the empty one is dropped, and the number is kept as its
  // text.
  EXPECT_EQ(research_https_hosts(dir.write("mixed.json", R"({"hosts": [" A.Org ", "", 5]})")),
            (std::vector<std::string>{"a.org", "5"}));
  EXPECT_THROW(research_https_hosts(dir.path() / "missing.json"), IoError);
  // The two failures differ: a missing file raises IoError, while unparseable JSON raises
  // InvalidValueError.
  EXPECT_THROW(research_https_hosts(dir.write("bad.json", "{hosts")), InvalidValueError);
  // A failed read is not remembered.
  dir.write("missing.json", R"({"hosts": ["b.org"]})");
  // The path that failed above now reads, since only successful reads enter the cache.
  EXPECT_EQ(research_https_hosts(dir.path() / "missing.json"), std::vector<std::string>{"b.org"});
}

// The URL standard's parsing cases: every absolute http(s) input, made https,
// is refused when the standard refuses it, and any host this reader accepts
// is the host a browser reads.
TEST(ResearchHosts, AgreesWithTheUrlStandardCases) {
  const Json cases = json::read_file(fs::Env::posix(), MIRN_URLTESTDATA);
  // Group 1 keeps any leading run of control characters and spaces, which URL parsing strips.
  // kDotAll lets the rest span newlines.
  static const Regex absolute(R"(([\x00-\x20]*)https?(://.*))", Regex::kIgnoreCase | Regex::kDotAll);
  int inputs = 0, accepted = 0;
  for (const Json& entry : cases) {
    if (!entry.is_object()) continue;
    const std::string input = entry.at("input").get<std::string>();
    const auto m = absolute.fullmatch(input);
    if (!m) continue;
    ++inputs;
    // The scheme is switched to https, so every http case also exercises this reader.
    const std::string address = std::string(m->group(1)) + "https" + std::string(m->group(2));
    std::optional<std::string> host;
    try {
      host = research_url_host(address);
    } catch (const InvalidValueError&) {
    }
    if (entry.contains("failure")) {
      EXPECT_FALSE(host) << "accepted an address the standard refuses: " << input;
    } else if (host) {
      ++accepted;
      EXPECT_EQ(*host, entry.at("hostname").get<std::string>()) << input;
    }
  }
  // Fixes the number of matched inputs, so a change to the data file or to the pattern shows up
  // here.
  EXPECT_EQ(inputs, 323);
  // Keeps a reader that refuses everything from passing the checks above trivially.
  EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace mirn::extract
