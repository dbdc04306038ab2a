/*
 * Turns one task of portal "fs" into one candidate evidence packet and stores it through the truth
 * package. run_task reads the task, checks that the project exists and charges one request to a
 * fresh BudgetTracker. It then gets a hit: cassette mode picks one from the synthetic fixture with
 * choose_hit, and live mode asks a FamilySearchClient, which defaults to the stub that reads the
 * same fixture. build_evidence_packet shapes the hit into a validated packet,
 * truth::accept_evidence_packet writes it, and run_task returns a summary that names the packet's
 * path. Environment settings only rename the stub's mode and override the compatibility-review
 * address.
 */
#include "portal_fs/fs.h"

#include <cstdlib>

#include "common/clock.h"
#include "common/errors.h"
#include "common/ids.h"
#include "common/literal.h"
#include "common/paths.h"
#include "common/text.h"
#include "playbook/task_file.h"
#include "portal_fs/budget.h"
#include "truth/packets.h"

namespace mirn::portal {
namespace {

// The hit's value as the packet shows it: null when absent.
Json member_or_null(const Json& hit, std::string_view key) { return json::member(hit, key); }

// A year worth a date: present and neither zero nor empty.
std::string year_text(const Json& year) {
  // An integer year of 0 means no date, so 0 gives "" and 1893 gives "1893".
  if (year.is_number_integer()) return year.get<long long>() == 0 ? "" : std::to_string(year.get<long long>());
  // Strings pass through unchanged, with no check for zero or emptiness.
  if (year.is_string()) return year.get<std::string>();
  // A nonzero float keeps the compact JSON form. Null, 0.0, objects and other types all fall
  // through to "".
  if (year.is_number_float() && year.get<double>() != 0.0) return json::compact(year);
  return "";
}

// The check is case-sensitive after stripping, so "True" or "YES" leave the switch off. The tests
// rely on "True" giving live_stub.
bool live_switch_on() {
  const char* value = std::getenv(std::string(FS_ENV_LIVE).c_str());
  if (value == nullptr) return false;
  const std::string v = text::strip(value);
  return v == "1" || v == "yes" || v == "true";
}

// A Task must already name portal fs. A JSON object and a task file are both checked for portal
// "fs" by the playbook readers, which raise the wrong-portal, missing-id and budget-format errors
// seen in the CLI tests.
playbook::Task read_task(fs::Env& env, const TaskInput& input) {
  if (const auto* task = std::get_if<playbook::Task>(&input)) {
    if (task->portal != "fs") throw InvalidValueError("task portal must be fs, got " + literal(task->portal));
    return *task;
  }
  if (const auto* object = std::get_if<Json>(&input)) return playbook::task_from_json(*object, "fs", {}, "<object>");
  return playbook::read_task_file(env, std::get<std::filesystem::path>(input), "fs");
}

// The fields that both modes report. task_id and packet_id are copied from the packet so that the
// summary matches what was stored.
Json result_of(const Json& packet, const std::filesystem::path& path, std::string_view mode) {
  return Json{{"mode", mode},
              {"task_id", packet["task_id"]},
              {"packet_id", packet["packet_id"]},
              {"packet_path", path.string()}};
}

}  // namespace

// An unset or empty setting falls back to the default address. A set value is used unstripped.
std::string compat_review_url() {
  const char* value = std::getenv(std::string(FS_ENV_COMPAT_REVIEW_URL).c_str());
  return value != nullptr && *value != '\0' ? std::string(value) : std::string(FS_DEFAULT_COMPAT_REVIEW_URL);
}

// A document without a "hits" array, or with an empty one, raises InvalidValueError carrying
// `missing`. Callers can therefore rely on a non-empty list.
std::vector<Json> load_hits(fs::Env& env, const std::filesystem::path& path, std::string_view missing) {
  const Json doc = json::read_file(env, path);
  const Json& hits = json::member(doc, "hits");
  if (!hits.is_array() || hits.empty()) throw InvalidValueError(std::string(missing));
  return std::vector<Json>(hits.begin(), hits.end());
}

// An explicit path wins. Otherwise the package's data folder must be found, or NotFoundError is
// raised before any file is read.
std::vector<Json> load_synthetic_hits(fs::Env& env, const std::optional<std::filesystem::path>& path) {
  if (path) return load_hits(env, *path, "synthetic FS hits missing or empty");
  const std::optional<std::filesystem::path> data = paths::package_data(FS_PACKAGE, "data");
  if (!data) throw NotFoundError("portal_fs data folder not found");
  return load_hits(env, *data / "synthetic_fs_hits.json", "synthetic FS hits missing or empty");
}

const Json& choose_hit(const Json& query, const std::vector<Json>& hits) {
  // An empty name must be skipped below, since find("") matches every hit at position 0.
  const std::string name = text::lower(text::strip(json::get_text(query, "name").value_or("")));
  // place_hint wins. place is read only when place_hint is absent or empty.
  std::string place = json::get_text(query, "place_hint").value_or("");
  if (place.empty()) place = json::get_text(query, "place").value_or("");
  place = text::lower(text::strip(place));
  // A place whose first comma part is empty is no place: it would match every hit.
  const std::string town = text::strip(std::string_view(place).substr(0, place.find(',')));
  // Hits are tried in file order, with the name tested before the town on each hit. The earliest
  // hit matching either test wins, even if a later hit matches both. Hit fields are lowercased but
  // not stripped.
  for (const Json& hit : hits) {
    if (!name.empty() && text::lower(json::get_text(hit, "name").value_or("")).find(name) != std::string::npos)
      return hit;
    if (!town.empty() && text::lower(json::get_text(hit, "place").value_or("")).find(town) != std::string::npos)
      return hit;
  }
  // No hit matched, so the first one is used. The load functions reject empty lists, so front()
  // has an element for the callers in this file.
  return hits.front();
}

// Reads the fixture again on every call and picks the hit as cassette mode does. The switch only
// decides whether the reported mode is live_blocked or live_stub. Missing person_id and ark fields
// get ids made by ids::short_id, and the other fields get fixed defaults.
FSRecordHit LiveStubFamilySearchClient::search_person(const Json& query) {
  const bool blocked = live_switch_on();
  const std::vector<Json> hits = load_synthetic_hits(*env_);
  const Json& hit = choose_hit(query, hits);
  return FSRecordHit{
      .person_id = json::get_text(hit, "person_id").value_or(ids::short_id("fs_", 8)),
      .name = json::get_text(hit, "name").value_or(""),
      .place = json::get_text(hit, "place").value_or(""),
      .birth_year = json::member(hit, "birth_year"),
      .ark = json::get_text(hit, "ark").value_or(ids::short_id("cassette://fs/", 10)),
      .collection = json::get_text(hit, "collection").value_or("FamilySearch synthetic"),
      .record_type = json::get_text(hit, "record_type").value_or("birth"),
      .mode = blocked ? "live_blocked" : "live_stub",
  };
}

Json build_evidence_packet(const Project& project, const std::string& task_id, const Json& query,
                           const std::vector<std::string>& person_refs, const Json& hit,
                           const std::optional<std::string>& packet_id, std::string_view mode) {
  // The place falls back from the hit's place to the query's place_hint and then to its place, so
  // a hit with a place outranks the query.
  std::string place = json::get_text(hit, "place").value_or("");
  if (place.empty()) place = json::get_text(query, "place_hint").value_or("");
  if (place.empty()) place = json::get_text(query, "place").value_or("");
  // An absent collection becomes "record", which gives the note ending "synthetic record". A
  // collection that is present but not text becomes "".
  const std::string collection = hit.contains("collection") ? json::get_text(hit, "collection").value_or("") : "record";
  const std::string ark = json::get_text(hit, "ark").value_or("");
  Json packet{
      {"packet_id", packet_id.value_or(ids::short_id("ep_fs_", 10))},
      {"portal", "fs"},
      {"person_refs", person_refs.empty() ? std::vector<std::string>{"@UNKNOWN@"} : person_refs},
      {"claim", Json{{"fact", "BIRT"},
                     {"date", year_text(json::member(hit, "birth_year"))},
                     {"place", place},
                     {"note", "FamilySearch " + std::string(mode) + " for " + task_id + "; synthetic " + collection}}},
      {"status", "CANDIDATE"},
      {"source", Json{{"kind", "ark"},
                      {"ref", ark.empty() ? "cassette://fs/" + task_id : ark},
                      {"retrieved", clock::local_date(project.clock().now())},
                      {"local_path", ""}}},
      {"added_by", "agent"},
      {"merge", truth::MERGE_ALLOWED},
      {"task_id", task_id},
      {"mode", mode},
      {"cassette", mode == "cassette"},
      {"familysearch", Json{{"person_id", member_or_null(hit, "person_id")},
                            {"collection", member_or_null(hit, "collection")},
                            {"record_type", member_or_null(hit, "record_type")},
                            {"synthetic", true}}},
      {"doctrine", Json{{"human_gate_only", true}, {"fs_compat_review_required_for_prod_api", true}}},
  };
  // Validation throws before the packet reaches any caller, so an invalid packet is never written.
  truth::validate_evidence_packet(project.env(), packet);
  return packet;
}

Json run_task(const Project& project, const TaskInput& input, std::string_view mode, FamilySearchClient* client) {
  // An unsupported mode is rejected before the task is read or the project is checked.
  if (mode != "cassette" && mode != "live") {
    throw InvalidValueError("unsupported mode " + literal(mode) + "; allowed: ['cassette', 'live']");
  }
  // The task is read before the project is checked, so task errors are reported even when the
  // project is missing.
  const playbook::Task task = read_task(project.env(), input);
  project.require_exists();
  // Starting the clock and charging here, before any fixture is read or any client is called,
  // means a budget error leaves nothing written. A zero minute limit fails at check() with 0.00/0,
  // and max_requests 0 fails at the charge with 0/0.
  BudgetTracker tracker(task.budget);
  tracker.check();
  tracker.charge_request();
  if (mode == "cassette") {
    const std::vector<Json> hits = load_synthetic_hits(project.env());
    const Json packet =
        build_evidence_packet(project, task.task_id, task.query, task.person_refs, choose_hit(task.query, hits));
    // Stores the packet and returns its path, which the summary reports as packet_path.
    const std::filesystem::path path = truth::accept_evidence_packet(project, packet);
    Json result = result_of(packet, path, "cassette");
    result["portal"] = "fs";
    result["ark"] = packet["source"]["ref"];
    result["output_dir"] = task.output_dir;
    result["synthetic"] = true;
    // Taken after the single charge, so requests reads 1. Cassette packets carry no budget_spent.
    result["budget"] = tracker.snapshot();
    return result;
  }
  // The stub is built even when a client is passed, so that the conditional below has an object to
  // fall back on.
  LiveStubFamilySearchClient stub(project.env());
  const FSRecordHit hit = (client != nullptr ? *client : stub).search_person(task.query);
  const Json hit_json{{"person_id", hit.person_id},    {"name", hit.name}, {"place", hit.place},
                      {"birth_year", hit.birth_year},  {"ark", hit.ark},   {"collection", hit.collection},
                      {"record_type", hit.record_type}};
  // Passing hit.mode makes the note read "FamilySearch live_stub …" or "FamilySearch live_blocked
  // …", and sets "cassette" to false.
  Json packet =
      build_evidence_packet(project, task.task_id, task.query, task.person_refs, hit_json, std::nullopt, hit.mode);
  const std::string review = compat_review_url();
  // These fields are added after build_evidence_packet has validated the packet and before it is
  // stored.
  packet["familysearch"]["compat_review_url"] = review;
  packet["budget_spent"] = tracker.snapshot();
  const std::filesystem::path path = truth::accept_evidence_packet(project, packet);
  Json result{{"mode", "live"}, {"client_mode", hit.mode}};
  // result_of's "mode" overwrites the same value "live". client_mode keeps the stub's mode.
  result.update(result_of(packet, path, "live"));
  result["portal"] = "fs";
  result["ark"] = packet["source"]["ref"];
  result["budget"] = tracker.snapshot();
  result["compat_review_url"] = review;
  result["synthetic"] = true;
  return result;
}

}  // namespace mirn::portal
