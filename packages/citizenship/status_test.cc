/*
 * Tests the status helpers on plain JSON values first, then set_document_status against a real
 * vault whose plan is built beforehand by the checklist command. The fixture pins both the clock
 * and the time zone, so the stored date is fixed. The on-disk tests compare the returned plan with
 * the file text and check the status lines of the markdown.
 */
#include "citizenship/status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>

#include "common/clock.h"
#include "common/paths.h"
#include "common/testing/harness.h"

namespace mirn::citizenship {
namespace {

using testing::keys_of;

// Each case pairs a raw input with its stored form: surrounding whitespace goes, case folds, and
// the four older words map to tokens. Other text such as done passes through unchanged for later
// rejection, and the empty string stays empty.
TEST(DocumentStatus, NormalisingTrimsLowerCasesAndMapsTheOlderWords) {
  const std::pair<const char*, const char*> cases[] = {
      {"Ordered ", "requested"},
      {"\tNEEDED\n", "identified"},
      {"filed", "under_review"},
      {"submitted", "under_review"},
      {"Received", "received"},
      {"done", "done"},
      {"", ""},
  };
  for (const auto& [given, stored] : cases) EXPECT_EQ(normalize_status(given), stored) << given;
  const std::vector<std::string> tokens = accepted_status_tokens();
  // There are eleven canonical tokens, with skipped last at index 10, followed by the four aliases
  // in table order.
  ASSERT_EQ(tokens.size(), 15u);
  EXPECT_EQ(tokens.front(), "identified");
  EXPECT_EQ(tokens[10], "skipped");
  EXPECT_EQ(std::vector<std::string>(tokens.begin() + 11, tokens.end()),
            (std::vector<std::string>{"needed", "ordered", "filed", "submitted"}));
}

// Entries keep what they hold beside the status; the text-only form becomes
// an entry; values of other types are no entries.
TEST(DocumentStatus, StatusMapReadsEveryFormOfEntry) {
  // The keys A to H cover every shape an entry can take: an object with extra members, bare text,
  // a number, null, an array, and objects whose status is null, a number, a boolean or missing.
  const Json plan = json::parse(R"({"document_status": {
    "A": {"note": "n", "status": " Ordered", "updated": "2026-01-02", "extra": [1]},
    "B": "filed",
    "C": 5, "D": null, "E2": ["requested"],
    "E": {"status": null}, "F": {"status": 3}, "G": {"status": true}, "H": {"note": "no status"}
  }})");
  const Json map = status_map(plan);
  // C, D and E2 are dropped, and the keys that survive keep the order they had in the source.
  EXPECT_EQ(keys_of(map), (std::vector<std::string>{"A", "B", "E", "F", "G", "H"}));
  EXPECT_EQ(map["A"], json::parse(R"({"note": "n", "status": "requested", "updated": "2026-01-02", "extra": [1]})"));
  EXPECT_EQ(keys_of(map["A"]), (std::vector<std::string>{"note", "status", "updated", "extra"}));
  EXPECT_EQ(map["B"], json::parse(R"({"status": "under_review", "updated": "", "note": ""})"));
  // text_form renders null as None before lower-casing, and numbers and booleans become their
  // text.
  EXPECT_EQ(map["E"]["status"], "none");
  EXPECT_EQ(map["F"]["status"], "3");
  EXPECT_EQ(map["G"]["status"], "true");
  EXPECT_EQ(map["H"], json::parse(R"({"note": "no status"})"));
  // An absent, null or array document_status gives an empty map rather than an error.
  for (const char* raw : {R"({})", R"({"document_status": null})", R"({"document_status": ["A"]})"}) {
    EXPECT_EQ(status_map(json::parse(raw)), Json::object()) << raw;
  }
}

TEST(DocumentStatus, RowsCarryTheirEntryOrIdentified) {
  const Json plan = json::parse(R"({
    "documents": [
      {"doc_id": "A", "title": "a", "status": "stale"},
      "not a row",
      {"doc_id": "B"},
      {"title": "no id"},
      {"doc_id": "Z"},
      {"doc_id": "N"}
    ],
    "document_status": {"A": {"status": "Ordered", "updated": "2026-01-02", "note": "asked"}, "B": "filed",
                        "N": {"status": 0, "note": 12}},
    "after": true
  })");
  const Json out = apply_statuses_to_documents(plan);
  // Member order survives the copy. document_status stays in its stored form, with B still the
  // older text value.
  EXPECT_EQ(keys_of(out), (std::vector<std::string>{"documents", "document_status", "after"}));
  EXPECT_EQ(out["document_status"], plan["document_status"]);  // left as it was
  const Json& rows = out["documents"];
  // Six inputs give five rows: only the plain string element is dropped, and the row without a
  // doc_id is kept.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(keys_of(rows[0]), (std::vector<std::string>{"doc_id", "title", "status", "status_note", "status_updated"}));
  EXPECT_EQ(rows[0]["status"], "requested");
  EXPECT_EQ(rows[0]["status_note"], "asked");
  EXPECT_EQ(rows[0]["status_updated"], "2026-01-02");
  EXPECT_EQ(rows[1]["status"], "under_review");
  EXPECT_EQ(rows[1]["status_note"], "");
  // rows[2] has no doc_id and rows[3] has an id with no entry, so both fall back to the first
  // canonical token.
  EXPECT_EQ(rows[2]["status"], "identified");
  EXPECT_EQ(rows[3]["status"], "identified");
  EXPECT_EQ(rows[3]["status_updated"], "");
  EXPECT_EQ(rows[4]["status"], "0");  // an entry's status is text once normalised
  EXPECT_EQ(rows[4]["status_note"], "12");

  // A documents member that is an object yields an empty array, and the missing document_status is
  // added as {}.
  const Json bare = apply_statuses_to_documents(json::parse(R"({"documents": {"A": 1}})"));
  EXPECT_EQ(bare, json::parse(R"({"documents": [], "document_status": {}})"));
}

TEST(DocumentStatus, CarryOverKeepsEntriesOfDocumentsNoLongerListed) {
  const Json fresh = json::parse(R"({"documents": [{"doc_id": "A"}, {"doc_id": "B"}], "document_status": {}})");
  const Json previous = json::parse(R"({"document_status": {"B": "ordered", "GONE": {"status": "received"}}})");
  // B's text form is normalised into a full entry, and GONE survives even though no row lists it.
  const Json out = preserve_document_status(fresh, previous);
  EXPECT_EQ(
      out["document_status"],
      json::parse(R"({"B": {"status": "requested", "updated": "", "note": ""}, "GONE": {"status": "received"}})"));
  EXPECT_EQ(out["documents"][0]["status"], "identified");
  EXPECT_EQ(out["documents"][1]["status"], "requested");
  // Both a null and an empty previous plan leave the new plan's own map exactly as it was, still
  // unnormalised.
  for (const Json& none : {Json(), Json::object()}) {
    const Json kept =
        preserve_document_status(json::parse(R"({"documents": [], "document_status": {"A": "na"}})"), none);
    EXPECT_EQ(kept["document_status"], json::parse(R"({"A": "na"})"));
  }
}

// Far from UTC, so that a UTC date would show as the day before.
class StatusOnDisk : public ::testing::Test {
 protected:
  // Re-reads TZ after the tz_ member has set it, then runs the checklist command so that a plan
  // file exists before each test body.
  void SetUp() override {
    ::tzset();
    vault_.create_project("p1");
    const auto r = vault_.run({"citizenship", "checklist", "--project", "p1"});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // Built on first use from the fixture's vault handle, which was constructed with the fixed
  // clock.
  const Project& project() {
    if (!project_) project_.emplace(handle_.project("p1"));
    return *project_;
  }
  std::string plan_text() const { return testing::read_file(vault_.project("p1") / "playbook/citizenship-plan.json"); }
  std::string markdown() const { return testing::read_file(vault_.project("p1") / "playbook/CITIZENSHIP.md"); }

  // Members are destroyed in reverse declaration order, so declaring reset_ before tz_ is what
  // makes it run last.
  struct TzReset {
    ~TzReset() { ::tzset(); }  // after tz_ has put the old zone back
  } reset_;
  testing::ScopedEnv tz_{"TZ", "Pacific/Kiritimati"};  // UTC+14
  testing::TempVault vault_;
  const clock::FixedClock clock_{1772312400};  // 2026-02-28T21:00:00Z, 1 March in Kiritimati
  // Declared after clock_ because members are initialised in declaration order and the handle
  // takes the clock.
  const Vault handle_{paths::resolve(vault_.root()), fs::Env::posix(), clock_};
  std::optional<Project> project_;
};

TEST_F(StatusOnDisk, SettingStoresTheCanonicalTokenTodayAndTheTrimmedNote) {
  // The padded doc id, the capitalised alias and the padded note check that each is trimmed or
  // normalised before storing. The date must be the zone's local day, not the UTC day.
  const Json plan = set_document_status(project(), " US_MARRIAGE ", "Ordered ", "  from the county  ");
  const Json entry = json::parse(R"({"status": "requested", "updated": "2026-03-01", "note": "from the county"})");
  EXPECT_EQ(plan["document_status"]["US_MARRIAGE"], entry);
  EXPECT_EQ(json::parse(plan_text()), plan);
  EXPECT_NE(markdown().find("- Status: **requested**\n- Status note: from the county\n- Status updated: 2026-03-01\n"),
            std::string::npos);

  // A second change replaces the entry whole: no note now means none.
  set_document_status(project(), "US_MARRIAGE", "submitted");
  EXPECT_EQ(json::parse(plan_text())["document_status"]["US_MARRIAGE"],
            json::parse(R"({"status": "under_review", "updated": "2026-03-01", "note": ""})"));
}

// What a person added to the file stays where it was; the older text form
// is written back as an entry.
TEST_F(StatusOnDisk, UnknownMembersStayInPlaceAndTextEntriesBecomeObjects) {
  // Copies the members in order and inserts family_note right after note, so the test can check
  // that a rewrite keeps an added member in its place.
  Json edited = json::parse(plan_text());
  Json rebuilt = Json::object();
  for (auto& [key, value] : edited.items()) {
    rebuilt[key] = value;
    if (key == "note") rebuilt["family_note"] = "ask aunt Lina";
  }
  rebuilt["documents"][0]["box"] = 3;
  // Stores the older text form, so the rewrite has to convert it.
  rebuilt["document_status"] = json::parse(R"({"US_MARRIAGE": "ordered"})");
  vault_.dir().write("p1/playbook/citizenship-plan.json", json::pretty(rebuilt) + "\n");

  const Json plan = set_document_status(project(), "US_BIRTH_LONG_FORM", "received");
  const Json written = json::parse(plan_text());
  EXPECT_EQ(written, plan);
  std::vector<std::string> keys = keys_of(written);
  EXPECT_EQ(*(std::find(keys.begin(), keys.end(), "note") + 1), "family_note");
  EXPECT_EQ(written["documents"][0]["box"], 3);
  // The untouched entry is converted to an object with an empty date and note. Only the document
  // just set gets today's date.
  EXPECT_EQ(written["document_status"],
            json::parse(R"({"US_MARRIAGE": {"status": "requested", "updated": "", "note": ""},
                            "US_BIRTH_LONG_FORM": {"status": "received", "updated": "2026-03-01", "note": ""}})"));
}

TEST_F(StatusOnDisk, RefusalsLeaveBothFilesAsTheyWere) {
  const std::string before_plan = plan_text();
  const std::string before_md = markdown();
  struct Case {
    std::string doc_id, status, message;
  };
  // The cases are a non-canonical token; one that is still non-canonical after trimming (its
  // message quotes the raw text in double quotes because it holds an apostrophe); a blank id; an
  // id this plan does not list; and an id that differs only in case.
  const Case cases[] = {
      {"US_MARRIAGE", "done",
       "invalid status 'done'; expected one of: identified, requested, received, apostilled, translated, "
       "checklist_complete, appointment_pending, under_review, recognized, na, skipped"},
      {"US_MARRIAGE", " it's ",
       "invalid status \" it's \"; expected one of: identified, requested, received, "
       "apostilled, translated, checklist_complete, appointment_pending, under_review, "
       "recognized, na, skipped"},
      {"  ", "received", "doc_id required"},
      {"NAT_DOSSIER_PREFETTURA", "received", "unknown doc_id 'NAT_DOSSIER_PREFETTURA' for this pathway checklist"},
      {"us_marriage", "received", "unknown doc_id 'us_marriage' for this pathway checklist"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testing::failure_of([&] { set_document_status(project(), c.doc_id, c.status); }), c.message);
  }
  // Neither file may change on any refusal, including the two that happen after the plan has been
  // read.
  EXPECT_EQ(plan_text(), before_plan);
  EXPECT_EQ(markdown(), before_md);
}

}  // namespace
}  // namespace mirn::citizenship
