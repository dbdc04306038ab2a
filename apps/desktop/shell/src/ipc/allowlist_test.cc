/*
 * Checks the desktop IPC allowlist, which turns a parsed request into an argument vector for the
 * engine or refuses it with a message and an error code. A shared table of request texts runs
 * through read_request and build_argv, and each row must give exactly its expected vector, or its
 * exact refusal text and the code that refusal_code derives from that text. The tests also require
 * every rule in command_rules to have at least one accepted row. They check that passphrases and
 * secret values travel in their own result fields and never in argv, and that confirm_required
 * gates the expected commands. A generated set of requests filled with option-like values confirms
 * that accepted vectors never carry the passphrase and keep such values behind their option or
 * after the "--" marker.
 */
#include "ipc/allowlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "ipc/vocabulary.h"

namespace mirn::desktop {
namespace {

using Argv = std::vector<std::string>;

// A valid 64-character lowercase hex digest. kSha.substr(1) has 63 characters and is refused with
// "sha must be 64 hex characters"; appending 'g' restores 64 characters but is refused with "sha
// must be hex".
const std::string kSha(64, 'a');
// A 64-character hex digest in mixed case. In the intake.read row, surrounding spaces are trimmed
// and the value is lowercased to 63 'a' plus 'f'. In the pipeline.run row, the same value with a
// trailing space is passed through unchanged, so normalisation differs from command to command.
const std::string kShaUpper = std::string(63, 'A') + "f";

// Parses the text and reads it as a request, the same first step that real IPC input takes before
// build_argv.
MirnRequest request_of(const std::string& text) {
  auto request = read_request(json::parse(text));
  // EXPECT rather than ASSERT, so one malformed row records a failure and the rest of the table
  // still runs.
  EXPECT_TRUE(request) << text << ": " << request.error();
  // On a read failure a default-constructed request is returned, so callers always get a value.
  return request ? *request : MirnRequest{};
}

// A request and what it becomes: the engine arguments, or the refusal and its code.
struct Case {
  // Request text as JSON, in the object form ({"cmd": ...}) or the positional array form.
  std::string request;
  // Expected argument vector, compared element by element and in order; left empty for refusals.
  Argv argv;
  // An empty string means the row must be accepted; otherwise it is the exact refusal message.
  std::string error;
  // Expected refusal code, checked only when error is non-empty; most refusals are plain
  // validation failures.
  ErrorCode code = ErrorCode::kValidation;
};

// Builds a refusal row whose argv stays empty; the code defaults to kValidation unless a row names
// kUnknownCmd or kPathTraversal.
Case refused(std::string request, std::string error, ErrorCode code = ErrorCode::kValidation) {
  return Case{std::move(request), {}, std::move(error), code};
}

// Built once on first call as a function-local static and shared by the first test and by
// hostile_requests, which gathers every args key from these rows.
const std::vector<Case>& cases() {
  // The rows show how the builder behaves. Command ids match exactly, so case or trailing-space
  // variants get kUnknownCmd. Snake-case aliases such as packet_id and proposal_id are accepted. A
  // non-string under one key, as with "projectId": 5, is skipped in favour of an alias that holds
  // a string. Boolean flags need a JSON true, so "true" as a string is ignored. Free values such
  // as paths, packet ids and annotate text go after the "--" marker. Length limits are inclusive:
  // 2000 note characters pass and 2001 fail, 50000 text characters pass and 50001 fail.
  static const std::vector<Case> table = {
      // The frame.
      refused(R"({"cmd": "project.list "})", "unknown command (fail closed): project.list ", ErrorCode::kUnknownCmd),
      refused(R"({"cmd": "Project.list", "vaultRoot": ""})", "unknown command (fail closed): Project.list",
              ErrorCode::kUnknownCmd),
      refused(R"({"cmd": "shell.exec"})", "unknown command (fail closed): shell.exec", ErrorCode::kUnknownCmd),
      refused(R"({"cmd": "project.list", "vaultRoot": ""})", "empty path"),
      refused(R"({"cmd": "project.list", "vaultRoot": "/v/../etc"})", "path traversal rejected: \"/v/../etc\"",
              ErrorCode::kPathTraversal),
      refused(R"({"cmd": "project.list", "vaultRoot": "v\\..\\x"})", "path traversal rejected: \"v\\\\..\\\\x\"",
              ErrorCode::kPathTraversal),
      {R"({"cmd": "project.list", "vaultRoot": "/v"})", {"--vault-root", "/v", "project", "list", "--json"}},
      {R"(["project.list"])", {"project", "list", "--json"}},
      // Project identifiers.
      {R"({"cmd": "project.new", "projectId": "a"})", {"project", "new", "a"}},
      {R"({"cmd": "project.new", "args": {"projectId": 5, "project": "b-2_x"}})", {"project", "new", "b-2_x"}},
      refused(R"({"cmd": "project.new"})", "projectId required"),
      refused(R"({"cmd": "project.new", "projectId": ""})", "invalid project_id length: \"\""),
      refused(R"({"cmd": "project.new", "projectId": "A1"})", "invalid project_id first char: \"A1\""),
      refused(R"({"cmd": "project.new", "projectId": "\u00e9"})", "invalid project_id first char: \"\u00e9\""),
      refused(R"({"cmd": "project.new", "projectId": "a b"})", "invalid project_id charset: \"a b\""),
      refused(R"({"cmd": "project.new", "projectId": "a.b"})", "invalid project_id charset: \"a.b\""),
      // intake
      {R"({"cmd": "intake.add", "projectId": "p1", "args": {"paths": ["-h", "--tier=public_tree", "--"],
          "files": ["ignored"], "tier": "public_tree", "notes": "n"}})",
       {"intake", "add", "--project", "p1", "--tier", "public_tree", "--notes", "n", "--", "-h", "--tier=public_tree",
        "--"}},
      {R"({"cmd": "intake.add", "projectId": "p1", "args": {"files": ["a.txt"]}})",
       {"intake", "add", "--project", "p1", "--", "a.txt"}},
      refused(R"({"cmd": "intake.add", "projectId": "p1", "args": {"paths": "a", "files": ["a"]}})",
              "paths must be an array of strings"),
      refused(R"({"cmd": "intake.add", "projectId": "p1"})", "paths required"),
      refused(R"({"cmd": "intake.add", "projectId": "p1", "args": {"paths": []}})", "paths must be non-empty"),
      refused(R"({"cmd": "intake.add", "projectId": "p1", "args": {"paths": ["a", 1]}})", "each path must be a string"),
      refused(R"({"cmd": "intake.add", "projectId": "p1", "args": {"paths": ["a/../b"]}})",
              "path traversal rejected: \"a/../b\"", ErrorCode::kPathTraversal),
      refused(R"({"cmd": "intake.add", "projectId": "p1", "args": {"paths": ["a"], "tier": "Public_tree"}})",
              "invalid tier: Public_tree"),
      {R"({"cmd": "intake.list", "projectId": "p1"})", {"intake", "list", "--project", "p1"}},
      {R"({"cmd": "intake.read", "projectId": "p1", "args": {"latest_text": true, "sha256": "bad"}})",
       {"intake", "read", "--project", "p1", "--latest-text"}},
      {R"({"cmd": "intake.read", "projectId": "p1", "args": {"sha256": " )" + kShaUpper + R"(\n"}})",
       {"intake", "read", "--project", "p1", "--sha256", std::string(63, 'a') + "f"}},
      refused(R"({"cmd": "intake.read", "projectId": "p1", "args": {"latestText": "true"}})",
              "intake.read requires latestText or sha256"),
      refused(R"({"cmd": "intake.read", "projectId": "p1", "args": {"sha256": "abc"}})", "sha256 must be 64 hex chars"),
      // truth
      {R"({"cmd": "truth.import", "projectId": "p1", "args": {"ged": "-h.ged"}})",
       {"truth", "import", "--project", "p1", "--", "-h.ged"}},
      refused(R"({"cmd": "truth.import", "projectId": "p1"})", "gedPath required"),
      refused(R"({"cmd": "truth.import", "projectId": "p1", "args": {"gedPath": "..\\t.ged"}})",
              "path traversal rejected: \"..\\\\t.ged\"", ErrorCode::kPathTraversal),
      {R"({"cmd": "truth.propose", "projectId": "p1", "args": {"packet_id": "-h"}})",
       {"truth", "propose", "--project", "p1", "--", "-h"}},
      refused(R"({"cmd": "truth.propose", "projectId": "p1", "args": {"packetId": ""}})", "packetId required"),
      refused(R"({"cmd": "truth.propose", "projectId": "p1", "args": {"packetId": "a..b"}})", "invalid packetId"),
      refused(R"({"cmd": "truth.propose", "projectId": "p1", "args": {"packetId": "a.b"}})",
              "invalid packetId charset"),
      {R"({"cmd": "truth.propose-candidate", "projectId": "p1", "args": {"sourceSha": " )" + kSha +
           R"( ", "candidate_id": "cand_1", "fact": "BIRT"}})",
       {"truth", "propose-candidate", "--project", "p1", "--sha", " " + kSha + " ", "--candidate-id", "cand_1",
        "--fact", "BIRT"}},
      refused(R"({"cmd": "truth.propose-candidate", "projectId": "p1", "args": {"candidateId": "c"}})", "sha required"),
      refused(R"({"cmd": "truth.propose-candidate", "projectId": "p1", "args": {"sha": ")" + kSha.substr(1) +
                  R"(", "candidateId": "c"}})",
              "sha must be 64 hex characters"),
      refused(R"({"cmd": "truth.propose-candidate", "projectId": "p1", "args": {"sha": ")" + kSha.substr(1) +
                  R"(g", "candidateId": "c"}})",
              "sha must be hex"),
      refused(R"({"cmd": "truth.propose-candidate", "projectId": "p1", "args": {"sha": ")" + kSha + R"("}})",
              "candidateId required"),
      refused(R"({"cmd": "truth.propose-candidate", "projectId": "p1", "args": {"sha": ")" + kSha +
                  R"(", "candidateId": "c", "fact": ""}})",
              "fact required"),
      {R"({"cmd": "truth.propose-person", "projectId": "p1", "args": {"name": " Ada", "place": "", "birthYear":
          "1890", "notes": ")" +
           std::string(2000, 'n') + R"(", "force": true}})",
       {"truth", "propose-person", "--project", "p1", "--name", " Ada", "--place", "", "--birth-year", "1890",
        "--notes", std::string(2000, 'n'), "--force", "--json"}},
      refused(
          R"({"cmd": "truth.propose-person", "projectId": "p1", "args": {"name": ")" + std::string(201, 'x') + R"("}})",
          "invalid name"),
      refused(R"({"cmd": "truth.propose-person", "projectId": "p1", "args": {"name": "   "}})", "invalid name"),
      refused(R"({"cmd": "truth.propose-person", "projectId": "p1", "args": {"birthYear": "1890"}})", "name required"),
      refused(R"({"cmd": "truth.propose-person", "projectId": "p1", "args": {"name": "A", "birthYear": "189"}})",
              "birthYear must be a 4-digit year"),
      refused(R"({"cmd": "truth.propose-person", "projectId": "p1", "args": {"name": "A", "birthYear": "18x0"}})",
              "birthYear must be a 4-digit year"),
      refused(R"({"cmd": "truth.propose-person", "projectId": "p1", "args": {"name": "A", "notes": ")" +
                  std::string(2001, 'n') + R"("}})",
              "notes too long"),
      {R"({"cmd": "truth.propose-person", "projectId": "p1", "args": {"name": "A", "birthYear": 1890}})",
       {"truth", "propose-person", "--project", "p1", "--name", "A", "--json"}},
      {R"({"cmd": "truth.packets", "projectId": "p1"})", {"truth", "packets", "--project", "p1", "--json"}},
      {R"({"cmd": "truth.packet", "projectId": "p1", "args": {"packetId": "ep_1"}})",
       {"truth", "packet", "--project", "p1", "--json", "--", "ep_1"}},
      {R"(["truth.review", "p1", {"all": true}])", {"truth", "review", "--project", "p1", "--all", "--json"}},
      {R"({"cmd": "truth.approve", "projectId": "p1", "args": {"proposalId": "-h", "approvedBy": " )" +
           std::string(64, 'h') + R"( "}})",
       {"truth", "approve", "--project", "p1", "--approved-by", std::string(64, 'h'), "--", "-h"}},
      {R"({"cmd": "truth.approve", "projectId": "p1", "args": {"proposal_id": "a\\b"}})",
       {"truth", "approve", "--project", "p1", "--", "a\\b"}},
      refused(R"({"cmd": "truth.approve", "projectId": "p1", "args": {"proposalId": "../x"}})", "invalid proposalId"),
      refused(R"({"cmd": "truth.approve", "projectId": "p1"})", "proposalId required"),
      refused(R"({"cmd": "truth.approve", "projectId": "p1", "args": {"proposalId": "x", "approvedBy": ")" +
                  std::string(65, 'h') + R"("}})",
              "invalid approvedBy"),
      refused(R"({"cmd": "truth.approve", "projectId": "p1", "args": {"proposalId": "x", "approvedBy": "  "}})",
              "invalid approvedBy"),
      refused(R"({"cmd": "truth.approve", "projectId": "p1", "args": {"proposalId": "x", "approvedBy": "a\tb"}})",
              "invalid approvedBy"),
      {R"({"cmd": "truth.reject", "projectId": "p1", "args": {"proposalId": "--"}})",
       {"truth", "reject", "--project", "p1", "--", "--"}},
      {R"({"cmd": "truth.audit-exhibits", "projectId": "p1"})",
       {"truth", "audit-exhibits", "--project", "p1", "--json"}},
      // share
      {R"({"cmd": "share.build", "projectId": "p1"})", {"share", "build", "--project", "p1", "--mode", "family"}},
      refused(R"({"cmd": "share.build", "projectId": "p1", "args": {"mode": "Public"}})", "invalid share mode: Public"),
      {R"({"cmd": "share.deploy", "projectId": "p1", "args": {"pagesProject": "site", "mode": "public",
          "dryRun": true, "json": true, "noRebuild": true, "allowUngated": true}})",
       {"share", "deploy", "--project", "p1", "--pages-project", "site", "--mode", "public", "--dry-run", "--json",
        "--no-rebuild", "--allow-ungated"}},
      {R"({"cmd": "share.accessPlan", "args": {"pagesProject": "s", "project": "Bad!", "email": "a@x",
          "emails": [1, "b@x", "c@x"], "emailsFile": "e.txt", "apply": true, "dryRun": true}})",
       {"share", "access-plan", "--pages-project", "s", "--email", "a@x", "--email", "b@x", "--email", "c@x",
        "--emails-file", "e.txt", "--apply", "--dry-run"}},
      {R"({"cmd": "share.accessPlan", "projectId": "p1", "args": {"pagesProject": "s"}})",
       {"share", "access-plan", "--pages-project", "s", "--project", "p1"}},
      refused(R"({"cmd": "share.accessPlan", "projectId": "p1"})", "pagesProject required"),
      {R"({"cmd": "share.accessStatus", "projectId": "p1", "args": {"pagesProject": "s"}})",
       {"share", "access-status", "--pages-project", "s", "--json", "--project", "p1"}},
      refused(R"({"cmd": "share.accessStatus"})", "pagesProject required"),
      {R"({"cmd": "share.cfCheck", "projectId": "p1"})", {"share", "cf-check", "--json"}},
      // playbook, find, citizenship
      {R"({"cmd": "playbook.plan", "projectId": "p1"})", {"playbook", "plan", "--project", "p1", "--json"}},
      {R"({"cmd": "playbook.run", "projectId": "p1", "args": {"only": "fs,htr"}})",
       {"playbook", "run", "--project", "p1", "--portals", "cassette", "--only", "fs,htr"}},
      {R"({"cmd": "find.plan", "projectId": "p1"})", {"find", "plan", "--project", "p1", "--json"}},
      {R"({"cmd": "find.open", "projectId": "p1", "args": {"url": "https://"}})",
       {"find", "open", "--url", "https://"}},
      refused(R"({"cmd": "find.open", "projectId": "p1"})", "url required"),
      refused(R"({"cmd": "find.open", "args": {"url": "HTTPS://x.org"}})", "find.open requires https:// URL"),
      refused(R"({"cmd": "find.open", "args": {"url": "http://x.org"}})", "find.open requires https:// URL"),
      {R"({"cmd": "citizenship.checklist", "projectId": "p1", "args": {"flagMinorIssue": true,
          "flagNatBeforeBirth": true, "flagLaw74Court": false, "flagChConv16": "true", "pathway": "NAT_MARRIAGE",
          "fromFind": true, "authCountry": "br", "authRegime": "venue_fork"}})",
       {"citizenship", "checklist", "--project", "p1", "--json", "--pathway", "NAT_MARRIAGE", "--from-find",
        "--auth-country", "BR", "--auth-regime", "venue_fork", "--flag-nat-before-birth", "--flag-minor-issue"}},
      refused(R"({"cmd": "citizenship.checklist", "projectId": "p1", "args": {"pathway": "nat_marriage"}})",
              "invalid citizenship pathway: nat_marriage"),
      refused(R"({"cmd": "citizenship.checklist", "projectId": "p1", "args": {"authCountry": "B1"}})",
              "invalid authCountry (ISO-2 expected): B1"),
      refused(R"({"cmd": "citizenship.checklist", "projectId": "p1", "args": {"authCountry": "\u00e9"}})",
              "invalid authCountry (ISO-2 expected): \u00e9"),
      refused(R"({"cmd": "citizenship.checklist", "projectId": "p1", "args": {"authCountry": ""}})",
              "invalid authCountry (ISO-2 expected): "),
      refused(R"({"cmd": "citizenship.checklist", "projectId": "p1", "args": {"authRegime": "NONE"}})",
              "invalid authRegime: NONE"),
      {R"({"cmd": "citizenship.pathways", "projectId": "p1"})", {"citizenship", "pathways", "--json"}},
      {R"({"cmd": "citizenship.auth_regimes"})", {"citizenship", "auth-regimes", "--json"}},
      {R"({"cmd": "citizenship.status", "projectId": "p1", "args": {"status": "filed"}})",
       {"citizenship", "status", "--project", "p1", "--json"}},
      {R"({"cmd": "citizenship.status", "projectId": "p1", "args": {"docId": "", "status": "filed", "note": "n"}})",
       {"citizenship", "status", "--project", "p1", "--json", "--doc", "", "--set", "filed", "--note", "n"}},
      refused(R"({"cmd": "citizenship.status", "projectId": "p1", "args": {"docId": "d"}})",
              "status required when docId is set"),
      refused(R"({"cmd": "citizenship.status", "projectId": "p1", "args": {"docId": "d", "status": "Filed"}})",
              "invalid citizenship status: Filed"),
      // portal
      {R"({"cmd": "portal.run", "projectId": "p1", "args": {"portal": "antenati", "imageUrl":
          "http://127.0.0.1:8080/img.jpg"}})",
       {"portal", "antenati", "run", "--project", "p1", "--mode", "cassette", "--json", "--image-url",
        "http://127.0.0.1:8080/img.jpg"}},
      {R"({"cmd": "portal.run", "projectId": "p1", "args": {"portal": "fs", "mode": "live", "task": "t.json",
          "image_url": "https://iiif.example.org:443/a?b#c"}})",
       {"portal", "fs", "run", "--project", "p1", "--mode", "live", "--json", "--task", "t.json", "--image-url",
        "https://iiif.example.org:443/a?b#c"}},
      refused(R"({"cmd": "portal.run", "projectId": "p1", "args": {"portal": "ancestry", "mode": "live"}})",
              "live mode not available for portal=ancestry"),
      refused(R"({"cmd": "portal.run", "projectId": "p1", "args": {"portal": "fs"}})", "task required for portal fs"),
      refused(R"({"cmd": "portal.run", "projectId": "p1", "args": {"portal": "fs", "mode": "Live"}})",
              "invalid portal mode: Live"),
      refused(R"({"cmd": "portal.run", "projectId": "p1"})", "portal required (fs|antenati|ancestry)"),
      refused(R"({"cmd": "portal.run", "projectId": "p1", "args": {"portal": "FS"}})", "invalid portal: FS"),
      refused(R"({"cmd": "portal.run", "projectId": "p1", "args": {"portal": "antenati", "task": "../t"}})",
              "path traversal rejected: \"../t\"", ErrorCode::kPathTraversal),
      // htr, kg
      {R"({"cmd": "htr.submit", "projectId": "p1", "args": {"image": "/no/such.png", "person": "@I1@"}})",
       {"htr", "submit", "--project", "p1", "--image", "/no/such.png", "--json", "--person", "@I1@"}},
      refused(R"({"cmd": "htr.submit", "projectId": "p1", "args": {"image": "a/../b.png"}})",
              "path traversal rejected: \"a/../b.png\"", ErrorCode::kPathTraversal),
      refused(R"({"cmd": "htr.submit", "projectId": "p1"})", "image required"),
      {R"({"cmd": "kg.provisional", "projectId": "p1", "args": {"packetId": 3, "packet": "ep_2", "reportId": "r"}})",
       {"kg", "provisional", "--project", "p1", "--packet", "ep_2", "--json", "--report-id", "r"}},
      refused(R"({"cmd": "kg.provisional", "projectId": "p1", "args": {"packetId": "a/b"}})", "invalid packetId"),
      refused(R"({"cmd": "kg.provisional", "projectId": "p1", "args": {"packet": "p", "reportId": ""}})",
              "reportId required"),
      // pipeline
      {R"({"cmd": "pipeline.run", "projectId": "p1", "args": {"images": ["a.png", "b.png"], "fromIntake": true,
          "shas": [")" +
           kShaUpper + R"( "], "sha": ")" + kSha + R"(", "stages": "extract", "jobId": "j1",
          "withMatch": false, "with_match": true}})",
       {"pipeline", "run", "--project", "p1", "--image", "a.png", "--image", "b.png", "--from-intake", "--sha",
        kShaUpper + " ", "--stages", "extract", "--job-id", "j1", "--with-match", "--json"}},
      {R"({"cmd": "pipeline.run", "projectId": "p1", "args": {"shas": [], "sha": ")" + kSha + R"("}})",
       {"pipeline", "run", "--project", "p1", "--json"}},
      {R"({"cmd": "pipeline.run", "projectId": "p1", "args": {"sourceSha": ")" + kSha + R"("}})",
       {"pipeline", "run", "--project", "p1", "--sha", kSha, "--json"}},
      refused(R"({"cmd": "pipeline.run", "projectId": "p1", "args": {"images": null}})",
              "images must be an array of paths"),
      refused(R"({"cmd": "pipeline.run", "projectId": "p1", "args": {"images": [1]}})",
              "each image path must be a string"),
      refused(R"({"cmd": "pipeline.run", "projectId": "p1", "args": {"shas": ")" + kSha + R"("}})",
              "shas must be an array of sha256 hex"),
      refused(R"({"cmd": "pipeline.run", "projectId": "p1", "args": {"shas": [null]}})", "each sha must be a string"),
      refused(R"({"cmd": "pipeline.run", "projectId": "p1", "args": {"jobId": "a/b"}})", "invalid jobId"),
      {R"({"cmd": "pipeline.status", "projectId": "p1", "args": {"job_id": "j"}})",
       {"pipeline", "status", "--project", "p1", "--job-id", "j", "--json"}},
      {R"({"cmd": "pipeline.retry", "projectId": "p1", "args": {"jobId": "j", "stage": "index"}})",
       {"pipeline", "retry", "--project", "p1", "--job-id", "j", "--stage", "index", "--json"}},
      refused(R"({"cmd": "pipeline.retry", "projectId": "p1"})", "jobId required"),
      refused(R"({"cmd": "pipeline.retry", "projectId": "p1", "args": {"jobId": "j", "stage": "Index"}})",
              "invalid pipeline stage: Index (expected extract|structure|index)"),
      {R"({"cmd": "pipeline.match", "projectId": "p1", "args": {"sha": ")" + kSha + R"("}})",
       {"pipeline", "match", "--project", "p1", "--sha", kSha, "--json"}},
      refused(R"({"cmd": "pipeline.match", "projectId": "p1"})", "sha required"),
      // tint, ai, support
      {R"({"cmd": "tint.annotate", "args": {"text": "-h --file x"}})",
       {"tint", "annotate", "--mode", "mock", "--json", "--", "-h --file x"}},
      {R"({"cmd": "tint.annotate", "args": {"mode": "live", "file": "t.txt", "text": "ignored"}})",
       {"tint", "annotate", "--mode", "live", "--json", "--file", "t.txt"}},
      {R"({"cmd": "tint.annotate", "args": {"text": ")" + std::string(50000, 't') + R"("}})",
       {"tint", "annotate", "--mode", "mock", "--json", "--", std::string(50000, 't')}},
      refused(R"({"cmd": "tint.annotate", "args": {"text": ")" + std::string(50001, 't') + R"("}})",
              "text too long (max 50000 chars)"),
      refused(R"({"cmd": "tint.annotate", "args": {"mode": "MOCK", "text": "x"}})", "mode must be mock or live"),
      refused(R"({"cmd": "tint.annotate"})", "text or file required"),
      {R"({"cmd": "ai.pack", "projectId": "p1"})", {"ai", "pack", "--project", "p1", "--stdout"}},
      {R"({"cmd": "ai.pack", "projectId": "p1", "args": {"out": "pack.md"}})",
       {"ai", "pack", "--project", "p1", "--out", "pack.md"}},
      {R"({"cmd": "support.pack", "args": {"via": ")" + std::string(200, 'v') + R"(", "engineOk": false,
          "note": "n"}})",
       {"support", "pack", "--via", std::string(200, 'v'), "--no-engine-ok", "--note", "n"}},
      {R"({"cmd": "support.pack", "args": {"engineOk": "true"}})", {"support", "pack"}},
      {R"({"cmd": "support.pack", "args": {"engineOk": true}})", {"support", "pack", "--engine-ok"}},
      refused(R"({"cmd": "support.pack", "args": {"via": ")" + std::string(201, 'v') + R"("}})", "via too long"),
      refused(R"({"cmd": "support.pack", "args": {"note": ")" + std::string(2001, 'n') + R"("}})",
              "note too long (max 2000 chars)"),
      // vault, audit, demonstration
      {R"({"cmd": "vault.view", "projectId": "p1", "args": {"tier": "secret"}})",
       {"vault", "view", "--project", "p1", "--tier", "secret"}},
      {R"({"cmd": "vault.secret.registry", "projectId": "p1"})",
       {"vault", "secret", "registry", "list", "--project", "p1"}},
      {R"({"cmd": "vault.secret.add", "projectId": "p1", "args": {"person": "@I1@", "kind": "ssn",
          "value": "123-45-6789", "passphrase": "pw"}})",
       {"vault", "secret", "add", "--project", "p1", "--person", "@I1@", "--kind", "ssn"}},
      refused(R"({"cmd": "vault.secret.add", "projectId": "p1", "args": {"person": "@I1@", "kind": "ssn",
          "value": "1234"}})",
              "passphrase required in args (sent via stdin, never argv)"),
      refused(R"({"cmd": "vault.secret.add", "projectId": "p1", "args": {"kind": "k", "value": "1234"}})",
              "person required"),
      refused(R"({"cmd": "vault.secret.add", "projectId": "p1", "args": {"person": "p", "value": "1234"}})",
              "kind required"),
      refused(R"({"cmd": "vault.secret.add", "projectId": "p1", "args": {"person": "p", "kind": "k"}})",
              "value required"),
      refused(R"({"cmd": "vault.secret.add", "projectId": "p1", "args": {"person": "p", "kind": "1234",
          "value": "1234", "passphrase": "pw"}})",
              "internal error: secret value leaked into argv"),
      refused(R"({"cmd": "vault.secret.add", "projectId": "p1", "args": {"person": "--value", "kind": "k",
          "value": "1234", "passphrase": "pw"}})",
              "internal error: --value flag in argv"),
      refused(R"({"cmd": "vault.secret.add", "projectId": "p1", "args": {"person": "p", "kind": "k",
          "value": "12\n34", "passphrase": "pw"}})",
              "value must be a single line"),
      refused(R"({"cmd": "vault.secret.add", "projectId": "p1", "args": {"person": "p", "kind": "k",
          "value": "1234", "passphrase": "p\rw"}})",
              "passphrase must be a single line"),
      {R"({"cmd": "vault.secret.reveal", "projectId": "p1", "args": {"secret_id": "-x", "passphrase": "pw"}})",
       {"vault", "secret", "reveal", "--project", "p1", "--", "-x"}},
      refused(R"({"cmd": "vault.secret.reveal", "projectId": "p1", "args": {"secretId": "a..b", "passphrase": "pw"}})",
              "invalid secretId"),
      refused(R"({"cmd": "vault.secret.reveal", "projectId": "p1", "args": {"passphrase": "pw"}})",
              "secretId required"),
      refused(R"({"cmd": "vault.secret.reveal", "projectId": "p1", "args": {"secretId": "s"}})",
              "passphrase required in args (sent via stdin, never argv)"),
      {R"({"cmd": "audit.verify", "projectId": "p1"})", {"audit", "verify", "--project", "p1"}},
      {R"({"cmd": "wire.demo", "args": {"reset": true}})",
       {"wire", "demo", "--project", "rossi-ui", "--json", "--reset"}},
      {R"({"cmd": "wire.demo", "projectId": "Bad Id", "args": {"approveLimit": 2, "autoApprove": true}})",
       {"wire", "demo", "--project", "rossi-ui", "--json"}},
      {R"({"cmd": "wire.demo", "projectId": "d1"})", {"wire", "demo", "--project", "d1", "--json"}},
      // A passphrase sent with any command is checked, then kept off it.
      {R"({"cmd": "truth.review", "projectId": "p1", "args": {"passphrase": "pw"}})",
       {"truth", "review", "--project", "p1", "--json"}},
      refused(R"({"cmd": "intake.add", "projectId": "p1", "args": {"paths": ["a"], "notes": "pw",
          "passphrase": "pw"}})",
              "internal error: passphrase leaked into argv"),
      refused(R"({"cmd": "intake.add", "projectId": "p1", "args": {"paths": ["a"], "notes": "--passphrase",
          "passphrase": "pw"}})",
              "internal error: --passphrase flag in argv"),
  };
  // The same vector object is returned on every call, so rows are never rebuilt or copied per
  // test.
  return table;
}

// Drives every row of the table through the real builder and checks the result against the row's
// expected vector or refusal.
TEST(CommandTable, EveryRequestBecomesItsVectorOrItsRefusal) {
  std::set<std::string> ids_seen;
  for (const Case& c : cases()) {
    // The trace is cut to 200 characters because some rows hold request texts of tens of thousands
    // of characters.
    SCOPED_TRACE(c.request.substr(0, 200));
    const MirnRequest request = request_of(c.request);
    // The result acts like an expected-or-error value: it tests true on acceptance, gives argv
    // through ->, and gives the message through error() on refusal.
    const auto built = build_argv(request);
    if (c.error.empty()) {
      ASSERT_TRUE(built) << built.error();
      // Order is part of the contract. In the citizenship row, the request lists flagMinorIssue
      // first, yet the vector has --flag-nat-before-birth before --flag-minor-issue, so the
      // builder fixes flag order regardless of request key order.
      EXPECT_EQ(built->argv, c.argv);
      // Records only ids that were accepted, for the coverage check after the loop.
      ids_seen.insert(request.cmd);
    } else {
      // A row with refusal text must not produce a vector.
      ASSERT_FALSE(built) << ::testing::PrintToString(built->argv);
      // The message is compared verbatim, so rewording a refusal in the allowlist means updating
      // these rows.
      EXPECT_EQ(built.error(), c.error);
      // refusal_code receives only the message text, so the code is derived from the wording; for
      // example, "path traversal rejected: ..." maps to kPathTraversal and "unknown command (fail
      // closed): ..." maps to kUnknownCmd.
      EXPECT_EQ(refusal_code(built.error()), c.code);
    }
  }
  // Every id of the table has at least one accepted vector above.
  for (const CommandRule& rule : command_rules()) EXPECT_TRUE(ids_seen.count(std::string(rule.id))) << rule.id;
  // Pins the rule count at 44. A new rule needs this number raised and an accepted row added, or
  // the coverage loop above fails for its id.
  EXPECT_EQ(command_rules().size(), 44u);
}

// Checks which commands receive the passphrase and the secret value, which the result carries
// apart from argv.
TEST(CommandTable, SecretsTravelOnlyForTheCommandsThatReadThem) {
  // An empty passphrase is accepted for vault.secret.add, and the result reports it as an empty
  // string rather than as absent.
  auto add = build_argv(request_of(R"({"cmd": "vault.secret.add", "projectId": "p1", "args": {"person": "x",
      "kind": "ssn", "value": "123-45-6789", "passphrase": ""}})"));
  ASSERT_TRUE(add) << add.error();
  EXPECT_EQ(add->passphrase, "");
  // The secret value is moved into its own field, and the redact list holds exactly that value;
  // the value itself never appears in argv.
  EXPECT_EQ(add->secret_value, "123-45-6789");
  EXPECT_EQ(add->redact, std::vector<std::string>{"123-45-6789"});
  auto reveal = build_argv(request_of(
      R"({"cmd": "vault.secret.reveal", "projectId": "p1", "args": {"secretId": "s", "passphrase": "pw"}})"));
  ASSERT_TRUE(reveal);
  // Reveal receives the passphrase but carries no secret value, since only the add request
  // supplies one.
  EXPECT_EQ(reveal->passphrase, "pw");
  EXPECT_FALSE(reveal->secret_value);
  // tint annotate with the text "-" would echo its standard input.
  auto tint = build_argv(request_of(R"({"cmd": "tint.annotate", "args": {"text": "-", "passphrase": "pw"}})"));
  ASSERT_TRUE(tint);
  EXPECT_FALSE(tint->passphrase);
}

// Checks which requests confirm_required marks as needing confirmation, from the command id and
// its args.
TEST(CommandTable, ConfirmGates) {
  struct Gated {
    const char* cmd;
    const char* args;
    bool gated;
  };
  // portal.run is gated only when mode is exactly "live". share.deploy is gated unless dryRun is
  // the boolean true, so the string "true" is still gated. share.accessPlan is gated only when
  // apply is the boolean true, not 1 or "true". approve, reveal and wire.demo are always gated.
  // Unknown ids are not gated.
  const Gated gates[] = {
      {"portal.run", R"({"mode": "live"})", true},
      {"portal.run", R"({"mode": "LIVE"})", false},
      {"portal.run", R"({"mode": "cassette"})", false},
      {"portal.run", "{}", false},
      {"share.deploy", "{}", true},
      {"share.deploy", R"({"dryRun": false})", true},
      {"share.deploy", R"({"dryRun": "true"})", true},
      {"share.deploy", R"({"dryRun": true})", false},
      {"share.accessPlan", R"({"apply": true})", true},
      {"share.accessPlan", R"({"apply": 1})", false},
      {"share.accessPlan", R"({"apply": "true"})", false},
      {"truth.approve", "{}", true},
      {"vault.secret.reveal", "{}", true},
      {"wire.demo", "{}", true},
      {"truth.reject", "{}", false},
      {"vault.secret.add", "{}", false},
      {"no.such", "{}", false},
  };
  // Each args text is parsed here, so "{}" tests the defaults of each command.
  for (const Gated& g : gates) EXPECT_EQ(confirm_required(g.cmd, json::parse(g.args)), g.gated) << g.cmd << g.args;
}

// Requests that fill every argument of every id with a hostile value.
std::vector<MirnRequest> hostile_requests() {
  // Values that look like options, the literal strings "--passphrase" and "--value", the same text
  // as the dense passphrase ("pw"), a lone dash, and a value with a space. A dense request whose
  // every key holds "pw" copies the passphrase into other fields, which the table shows is refused
  // as "passphrase leaked into argv".
  const std::vector<std::string> values = {"-h", "--tier=public_tree", "--passphrase", "--value", "pw", "-", "x y"};
  // Every args key used anywhere in the table, including snake-case aliases, so each rule sees
  // every argument name it might read.
  std::set<std::string> keys;
  for (const Case& c : cases()) {
    Json doc;
    // Array-form rows and any row whose text does not parse are skipped; only object-form rows
    // contribute keys.
    if (!json::try_parse(c.request, &doc) || !doc.is_object()) continue;
    for (const auto& [key, value] : json::member(doc, "args").items()) keys.insert(key);
  }
  std::vector<MirnRequest> out;
  for (const CommandRule& rule : command_rules()) {
    for (const std::string& value : values) {
      // Fields in order: command id, project id "p1", an empty args object, and a last field left
      // empty.
      MirnRequest request{std::string(rule.id), "p1", Json::object(), std::nullopt};
      for (const std::string& key : keys) request.args[key] = value;
      // paths and images are set to one-element arrays, because the table shows that a bare string
      // for either is refused before any value is read.
      request.args["paths"] = Json::array({value});
      request.args["images"] = Json::array({value});
      request.args["passphrase"] = "pw";
      request.args["value"] = "1234";
      // A fixed portal and mode let portal.run get past its portal and mode checks; the table
      // accepts antenati in cassette mode without a task.
      request.args["portal"] = "antenati";
      request.args["mode"] = "cassette";
      // Keys that only take hex digests are removed, so a hex check on a hostile value is not what
      // decides whether these requests are refused.
      request.args.erase("shas");
      request.args.erase("sha");
      request.args.erase("sha256");
      out.push_back(request);
      // The same with only the id's own required keys holding the value.
      MirnRequest sparse{std::string(rule.id), "p1", Json::object(), std::nullopt};
      for (const char* key : {"proposalId", "packetId", "secretId", "gedPath", "text", "url", "image", "person", "kind",
                              "name", "pagesProject"})
        sparse.args[key] = value;
      sparse.args["paths"] = Json::array({value});
      // pw2 and 5678 match none of the hostile values, so the hostile value can stand in accepted
      // vectors without equalling the passphrase or the secret.
      sparse.args["passphrase"] = "pw2";
      sparse.args["value"] = "5678";
      out.push_back(sparse);
    }
  }
  // With 44 rules, 7 values and 2 requests each, this gives 44 × 7 × 2 = 616 requests.
  return out;
}

// Refusals are skipped; every accepted vector must keep the passphrase, the secret value and their
// flags out, and keep option-like request values in safe positions.
TEST(CommandTable, NoAcceptedVectorHoldsASecretAndRequestValuesFollowTheMarker) {
  int accepted = 0;
  for (const MirnRequest& request : hostile_requests()) {
    const auto built = build_argv(request);
    // Only accepted vectors are checked here; the reason for each refusal is not examined.
    if (!built) continue;
    ++accepted;
    const Argv& argv = built->argv;
    SCOPED_TRACE(request.cmd + " " + ::testing::PrintToString(argv));
    // Reads back the passphrase placed in the request: "pw" for dense requests and "pw2" for
    // sparse ones.
    const std::string passphrase = request.args["passphrase"].get<std::string>();
    // std::count compares whole elements, so this finds an element equal to the passphrase but not
    // a passphrase inside a longer element.
    EXPECT_EQ(std::count(argv.begin(), argv.end(), passphrase), 0);
    EXPECT_EQ(std::count(argv.begin(), argv.end(), "--passphrase"), 0);
    // The secret checks apply only when the result carries a secret value, which in the table is
    // vault.secret.add.
    if (built->secret_value) {
      EXPECT_EQ(std::count(argv.begin(), argv.end(), *built->secret_value), 0);
      EXPECT_EQ(std::count(argv.begin(), argv.end(), "--value"), 0);
    }
    // A value that looks like an option only stands as the value of the
    // option before it, or after the marker.
    const auto marker = std::find(argv.begin(), argv.end(), "--");
    for (auto it = argv.begin(); it != marker; ++it) {
      // Tests "-h", "-" and anything starting with "--tier=", the hostile values that the engine
      // could read as options. Before the marker, each must directly follow an element that starts
      // with "--", as in "--notes", "-h".
      if (*it == "-h" || *it == "-" || it->starts_with("--tier=")) {
        // Guards the it - 1 on the next line; an option-like first element fails here instead of
        // reading before the start.
        ASSERT_NE(it, argv.begin());
        EXPECT_TRUE((it - 1)->starts_with("--")) << *it << " is no option value";
      }
    }
  }
  // Requires more than 44 accepted requests out of the generated set, so a builder that refused
  // nearly everything could not pass the loop above vacuously.
  EXPECT_GT(accepted, 44);
}

}  // namespace
}  // namespace mirn::desktop
