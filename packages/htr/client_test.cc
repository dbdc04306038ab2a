/*
 * Tests the credit router's accounting and errors, the mock client's choice between sibling text
 * files and a placeholder along with its failures, and get_client's switch on the trimmed key
 * variable, all against real temporary files.
 */
#include "htr/client.h"

#include <gtest/gtest.h>

#include <regex>

#include "common/errors.h"
#include "common/testing/harness.h"

namespace mirn::htr {
namespace {

using mirn::testing::failure_of;
using mirn::testing::ScopedEnv;
using mirn::testing::TempDir;

fs::Env& env() { return fs::Env::posix(); }

TEST(Credits, ChargesUnitsAndRefusesWhatTheBalanceCannotCover) {
  // Three credits: charging 2 leaves 1, charging 1 leaves 0, and the third charge is refused.
  MockCreditRouter router(3);
  const CreditReceipt r = router.charge(2);
  EXPECT_EQ(r.units, 2);
  EXPECT_EQ(r.reason, "htr");
  EXPECT_EQ(r.balance_before, 3);
  EXPECT_EQ(r.balance_after, 1);
  EXPECT_EQ(router.charge(1, "x").reason, "x");
  EXPECT_EQ(router.balance(), 0);
  // A try block instead of EXPECT_THROW, so the exact message can be checked.
  try {
    router.charge();
    ADD_FAILURE();
  } catch (const InsufficientCreditsError& e) {
    EXPECT_STREQ(e.what(), "insufficient credits: need 1, have 0");
  }
  // The router is empty here, yet the units error comes first.
  EXPECT_EQ(failure_of([&] { router.charge(0); }), "units must be >= 1");
  EXPECT_EQ(failure_of([] { MockCreditRouter(-1); }), "initial_balance must be >= 0");
}

TEST(MockClient, ReadsTheSiblingTextOfTheImageOrOfItsSource) {
  TempDir dir;
  const auto image = dir.write("scan.jpg", "jpeg");
  // Surrounding spaces and blank lines are stripped from the transcript.
  dir.write("scan.txt", "\n  Nato a Palermo  \n\n");
  MockTranskribusClient client(env());
  const HTRJobResult r = client.submit_image(image);
  EXPECT_EQ(r.transcript, "Nato a Palermo");
  EXPECT_EQ(r.mode, "mock");
  EXPECT_EQ(r.provider, "transkribus");
  EXPECT_EQ(r.credits_charged, 1);
  // The client's own router starts at 100, and one page costs 1.
  EXPECT_EQ(r.credits_remaining, 99);
  EXPECT_TRUE(std::regex_match(r.job_id, std::regex("mock_[0-9a-f]{12}"))) << r.job_id;

  // A prepared copy looks for its own text, then the source image's.
  const auto prepared = dir.write("scan.jpg.prepped.png", "png");
  // The prepared copy has no text of its own yet, so the source image's scan.txt is read.
  EXPECT_EQ(client.submit_image(prepared).transcript, "Nato a Palermo");
  dir.write("scan.jpg.prepped.txt", "");
  // Once scan.jpg.prepped.txt exists, it is the first candidate, empty or not.
  EXPECT_EQ(client.submit_image(prepared).transcript, "");  // an empty text still wins
  // The extension rule of intake: the last extension only.
  EXPECT_EQ(transcript_candidates(dir.path() / "scan.tar.gz")[0], dir.path() / "scan.tar.txt");
  EXPECT_EQ(transcript_candidates(dir.path() / "README")[0], dir.path() / "README.txt");

  // No "page 7.txt" exists, so the placeholder is used, keeping the space in the name.
  const auto lone = dir.write("page 7.png", "png");
  EXPECT_EQ(client.submit_image(lone).transcript,
            "[mock HTR transcript] image=page 7.png \u2014 synthetic placeholder; not a live Transkribus result");
  // The limit is refused before any charge is made.
  EXPECT_EQ(failure_of([&] { client.submit_image(image, 0); }), "page_limit must be >= 1");
  EXPECT_EQ(failure_of([&] { client.submit_image(dir.path() / "none.jpg"); }),
            "image not found: " + (dir.path() / "none.jpg").string());
  auto empty = std::make_shared<MockCreditRouter>(0);
  // The image and limit are valid; only the zero-balance router that was passed in makes the call
  // fail.
  EXPECT_THROW(MockTranskribusClient(env(), empty).submit_image(image), InsufficientCreditsError);
}

TEST(GetClient, ATrimmedKeyChoosesTheLiveStubWhichSendsNothingAndShowsNoKey) {
  TempDir dir;
  const auto image = dir.write("scan.jpg", "jpeg");
  {
    // A value of whitespace only trims to empty and selects the mock.
    ScopedEnv blank("TRANSKRIBUS_API_KEY", " \t\u3000\n");
    EXPECT_EQ(get_client(env())->submit_image(image).mode, "mock");
  }
  {
    ScopedEnv unset("TRANSKRIBUS_API_KEY", std::nullopt);
    EXPECT_EQ(get_client(env())->submit_image(image).mode, "mock");
  }
  // The key's surrounding spaces are trimmed away, and the stub's transcript shows only that a key
  // is present.
  ScopedEnv key("TRANSKRIBUS_API_KEY", "  sekret-key-123 ");
  auto router = std::make_shared<MockCreditRouter>(5);
  const HTRJobResult r = get_client(env(), router)->submit_image(image);
  EXPECT_EQ(r.mode, "live_stub");
  EXPECT_TRUE(std::regex_match(r.job_id, std::regex("stub_[0-9a-f]{12}"))) << r.job_id;
  EXPECT_EQ(r.transcript,
            "[live_stub HTR] key_present=yes image=scan.jpg \u2014 Transkribus REST not wired in v1; mock-shaped "
            "transcript only");
  EXPECT_EQ(r.credits_remaining, 4);
  // The router is shared, so the caller sees the same balance of 4 that the result reports.
  EXPECT_EQ(router->balance(), 4);
  // The key is still set, so this is the stub, and the router's own message appears.
  EXPECT_EQ(failure_of([&] { get_client(env())->submit_image(image, 0); }), "units must be >= 1");
  EXPECT_EQ(failure_of([] { StubLiveTranskribusClient(env(), ""); }), "TRANSKRIBUS_API_KEY is empty");
}

}  // namespace
}  // namespace mirn::htr
