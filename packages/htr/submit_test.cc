/*
 * Exercises the recognition submit path and the shared rule helpers. The first test plants a
 * packet under the id the fixed recogniser would yield and checks that submit_image leaves it
 * intact and lands its own packet under a freshly drawn job id. The second builds a packet in
 * memory, has write_evidence_packet refuse it for a wrong merge, a wrong portal, an unknown
 * project and an escaping id, then write it once and refuse the duplicate. The third checks
 * greedy-text preservation, retrieval states and the ground-truth export check case by case.
 */
#include "htr/submit.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/testing/harness.h"
#include "htr/image_testing.h"
#include "htr/rules.h"

namespace mirn::htr {
namespace {

using mirn::testing::failure_of;
using mirn::testing::TempVault;

// A recogniser that always answers with the same job id.
class FixedClient : public HTRClient {
 public:
  // Every call yields the same job id, so the packet id derived from it collides with the file
  // planted before submit; the credit argument is ignored.
  HTRJobResult submit_image(const std::filesystem::path&, long long) override {
    HTRJobResult r;
    r.job_id = "mock_000000000000";
    r.transcript = "fixed";
    r.mode = "mock";
    r.credits_remaining = 99;
    return r;
  }
};

TEST(SubmitImage, APacketOnFileIsNeverReplacedANewJobIdIsDrawn) {
  TempVault vault;
  vault.create_project("rossi");
  const Project project = vault.handle().project("rossi");
  const auto image = vault.dir().write("scan.png", "");
  // The gradient turns the empty file into a real 20x20 PNG, so the content-type gate lets it
  // through.
  htr::testing::convert({"-size", "20x20", "gradient:", image.string()});
  // "ep_" plus FixedClient's job id: the packet id submit would pick first.
  const auto taken = project.path("inbox/evidence/ep_mock_000000000000.json");
  project.env().write_atomic(taken, "{\"under\": \"review\"}\n");
  FixedClient client;
  // With preprocess off, the recogniser reads the original image and the packet's htr object gets
  // no "preprocess" entry, as the last check confirms.
  const SubmitResult r = submit_image(project, image, {.client = &client, .preprocess = false});
  EXPECT_NE(r.job_id, "mock_000000000000");
  EXPECT_TRUE(r.job_id.starts_with("mock_"));
  // "mock_" plus twelve characters, the same shape as the fixed id.
  EXPECT_EQ(r.job_id.size(), 17u);
  // The planted bytes are unchanged, so the packet on file was not replaced.
  EXPECT_EQ(mirn::testing::read_file(taken), "{\"under\": \"review\"}\n");
  const Json packet = json::parse(mirn::testing::read_file(r.packet_path));
  // The source ref follows the redrawn job id, not the colliding one.
  EXPECT_EQ(packet["source"]["ref"], "transkribus:" + r.job_id);
  EXPECT_FALSE(packet["htr"].contains("preprocess"));
}

TEST(WriteEvidencePacket, ChecksMergePortalAndProject) {
  TempVault vault;
  vault.create_project("rossi");
  const Vault handle = vault.handle();
  HTRJobResult job;
  job.job_id = "mock_abc";
  job.mode = "mock";
  // packet_id overrides the default "ep_" + job id.
  Json packet = build_evidence_packet(job, "scan.jpg", {.person_refs = {"@I1@"}, .packet_id = "ep_x"});
  EXPECT_EQ(packet["packet_id"], "ep_x");
  EXPECT_EQ(packet["person_refs"], Json::array({"@I1@"}));
  Json wrong_merge = packet;
  wrong_merge["merge"] = "AUTO";
  // Each bad copy changes one field, so each message names only that check.
  EXPECT_EQ(failure_of([&] { write_evidence_packet(handle.project("rossi"), wrong_merge); }),
            "HTR packets must set merge=HUMAN_GATE_REQUIRED");
  Json wrong_portal = packet;
  wrong_portal["portal"] = "fs";
  EXPECT_EQ(failure_of([&] { write_evidence_packet(handle.project("rossi"), wrong_portal); }),
            "HTR packets must set portal=htr");
  EXPECT_EQ(failure_of([&] { write_evidence_packet(handle.project("nobody"), packet); }), "project not found: nobody");
  Json escape = packet;
  // A packet id holding path steps is refused with its own message, so no file is written outside
  // the inbox.
  escape["packet_id"] = "../../outside";
  EXPECT_EQ(failure_of([&] { write_evidence_packet(handle.project("rossi"), escape); }),
            "invalid packet_id: '../../outside'");
  const auto path = write_evidence_packet(handle.project("rossi"), packet);
  EXPECT_EQ(path, vault.project("rossi") / "inbox/evidence/ep_x.json");
  // A second write under the same id is refused rather than overwriting the first.
  EXPECT_THROW(write_evidence_packet(handle.project("rossi"), packet), AlreadyExistsError);
}

TEST(Rules, GreedyTextRetrievalStateAndGroundTruthExport) {
  // When the greedy and language-model texts differ, the greedy one is accepted and the result is
  // flagged as language-model evidence.
  EXPECT_EQ(preserve_greedy("Rossi", "Russo").to_json(),
            json::parse(R"({"greedy_text":"Rossi","lm_text":"Russo","accepted":"Rossi","lm_labelled_evidence":true})"));
  EXPECT_FALSE(preserve_greedy("Rossi", "Rossi").lm_labelled_evidence);
  // An empty language-model text does not count as differing evidence.
  EXPECT_FALSE(preserve_greedy("Rossi", "").lm_labelled_evidence);
  struct Case {
    std::size_t hits;
    bool truncated;
    std::string state, reason;
  };
  // Three truncated hits are still ambiguous, while one truncated hit abstains instead of claiming
  // a unique match.
  for (const Case& c : {Case{0, false, "abstain", "empty hits"}, Case{3, true, "ambiguous", "3 hits"},
                        Case{1, true, "abstain", "truncated hit list"}, Case{1, false, "unique", "single hit"}}) {
    const RetrievalState s = retrieval_state(c.hits, c.truncated);
    EXPECT_EQ(s.state, c.state);
    EXPECT_EQ(s.reason, c.reason);
  }
  EXPECT_TRUE(gt_export_ok(true));
  // With a second argument of true, a false first argument still gives false.
  EXPECT_FALSE(gt_export_ok(false, true));
}

}  // namespace
}  // namespace mirn::htr
