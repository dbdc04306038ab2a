/*
 * Ancestry-class cassette runs. A run turns a task, a task file or ad-hoc options into a task id,
 * a query and person refs. It checks the output folder and builds one synthetic CANDIDATE
 * residence packet from the package's hit data. The packet is validated as an evidence packet and
 * then written into the project. The output path is checked for forbidden tokens as given and
 * again once placed under the project directory, and it must then resolve inside the project.
 */
#include "portal_ancestry/ancestry.h"

#include "common/clock.h"
#include "common/ids.h"
#include "common/literal.h"
#include "common/paths.h"
#include "common/text.h"
#include "playbook/task_file.h"
#include "portal_antenati/output_guard.h"
#include "portal_fs/fs.h"
#include "truth/packets.h"

namespace mirn::portal {
namespace {

// Integer 0 becomes the empty date, as does any year that is neither integer nor string; 1920
// becomes "1920".
std::string record_year_text(const Json& year) {
  if (year.is_number_integer()) return year.get<long long>() == 0 ? "" : std::to_string(year.get<long long>());
  if (year.is_string()) return year.get<std::string>();
  return "";
}

}  // namespace

std::optional<std::string_view> path_contains_forbidden_token(const std::filesystem::path& path) {
  std::vector<std::string> segments;
  // Each segment is lower-cased before matching, so "A/FineTune" matches finetune.
  for (const std::filesystem::path& part : path) segments.push_back(text::lower(part.string()));
  // Tokens form the outer loop, so the earlier token wins over the earlier segment: "corpus/train"
  // reports train. Matching is by substring, so "strain" and "trainee" match too.
  for (std::string_view token : FORBIDDEN_PATH_TOKENS) {
    for (const std::string& segment : segments) {
      if (segment.find(token) != std::string::npos) return token;
    }
  }
  return std::nullopt;
}

std::filesystem::path assert_safe_output_path(const std::filesystem::path& path) {
  // "~" is expanded before the check, so the refusal message shows the expanded path.
  std::filesystem::path expanded = paths::expand_user(path.string());
  if (const auto token = path_contains_forbidden_token(expanded)) {
    throw TrainingPathRefusalError("refused: output path contains forbidden token '" + std::string(*token) +
                                   "': " + expanded.string());
  }
  return expanded;
}

std::vector<Json> load_ancestry_hits(fs::Env& env) {
  const std::optional<std::filesystem::path> data = paths::package_data(ANCESTRY_PACKAGE, "data");
  if (!data) throw NotFoundError("portal_ancestry data folder not found");
  return load_hits(env, *data / "synthetic_cassette_hits.json", "synthetic cassette hits missing or empty");
}

Json build_cassette_packet(const Project& project, const std::string& task_id, const Json& query,
                           const std::vector<std::string>& person_refs, const std::optional<std::string>& packet_id,
                           const std::optional<Json>& hit) {
  std::vector<Json> hits;
  // The hit data is loaded only when no hit is supplied; a missing data folder is NotFoundError.
  if (!hit) hits = load_ancestry_hits(project.env());
  const Json& chosen = hit ? *hit : choose_hit(query, hits);
  // The place falls back from the hit to the query's place_hint, then to its place key; if all
  // three are empty the claim place is empty.
  std::string place = json::get_text(chosen, "place").value_or("");
  if (place.empty()) place = json::get_text(query, "place_hint").value_or("");
  if (place.empty()) place = json::get_text(query, "place").value_or("");
  // A hit without a collection key is noted as "synthetic record"; one with the key uses its text,
  // or the empty string when get_text yields none.
  const std::string collection =
      chosen.contains("collection") ? json::get_text(chosen, "collection").value_or("") : "record";
  const std::string url = json::get_text(chosen, "url").value_or("");
  Json packet{
      {"packet_id", packet_id.value_or(ids::short_id("ep_anc_", 10))},
      {"portal", "ancestry"},
      {"person_refs", person_refs.empty() ? std::vector<std::string>{"@UNKNOWN@"} : person_refs},
      {"claim", Json{{"fact", "RESI"},
                     {"date", record_year_text(json::member(chosen, "year"))},
                     {"place", place},
                     {"note", "cassette ancestry assist for " + task_id + "; synthetic " + collection}}},
      {"status", "CANDIDATE"},
      {"source", Json{{"kind", "url"},
                      {"ref", url.empty() ? "cassette://ancestry/" + task_id : url},
                      {"retrieved", clock::local_date(project.clock().now())},
                      {"local_path", ""}}},
      {"added_by", "agent"},
      {"merge", truth::MERGE_ALLOWED},
      {"task_id", task_id},
      {"cassette", true},
      {"mode", "cassette"},
      {"doctrine", Json{{"no_ancestry_train", true}, {"no_train_on_content", true}, {"research_assist_only", true}}},
      {"ancestry", Json{{"record_id", json::member(chosen, "record_id")},
                        {"collection", json::member(chosen, "collection")},
                        {"synthetic", true}}},
  };
  // Validation runs before returning, so write_cassette_evidence never writes a packet that fails
  // it.
  truth::validate_evidence_packet(project.env(), packet);
  return packet;
}

std::filesystem::path write_cassette_evidence(const Project& project, const std::string& task_id, const Json& query,
                                              const std::vector<std::string>& person_refs,
                                              const std::string& output_dir) {
  project.require_exists();
  const std::filesystem::path safe = assert_safe_output_path(output_dir);
  // A relative folder is taken from the project directory, so "raw/anc" becomes <project>/raw/anc.
  const std::filesystem::path dest = safe.is_absolute() ? safe : project.dir() / safe;
  // A second check on the joined path, so a project that itself lies under a folder such as
  // trainee refuses every run.
  assert_safe_output_path(dest);
  // The packet is written by this adapter itself, so it may land only in
  // the project, never where a caller's folder or a link would take it.
  const std::filesystem::path folder = validate_local_output_dir(project, dest.string());
  const Json packet = build_cassette_packet(project, task_id, query, person_refs);
  // The merge and portal checks run on the built packet before any folder is created, so a refused
  // packet leaves nothing on disk.
  if (packet["merge"] != truth::MERGE_ALLOWED) {
    throw InvalidValueError("ancestry packets must set merge=HUMAN_GATE_REQUIRED");
  }
  if (packet["portal"] != "ancestry") throw InvalidValueError("ancestry packets must set portal=ancestry");
  project.env().create_dirs(folder);
  std::filesystem::path path = folder / (packet["packet_id"].get<std::string>() + ".json");
  json::write_file(project.env(), path, packet);
  return path;
}

Json run_ancestry_cassette(const Project& project, const AncestryRun& run) {
  project.require_exists();
  std::optional<playbook::Task> task = run.task;
  // A task file replaces any in-memory task; a file without portal is read as ancestry, and any
  // other portal is refused.
  if (run.task_path) task = playbook::read_task_file(project.env(), *run.task_path, "ancestry", "ancestry");
  std::string task_id;
  Json query;
  std::vector<std::string> refs;
  std::string output_dir;
  if (task) {
    task_id = task->task_id;
    query = task->query;
    refs = task->person_refs;
    output_dir = run.output_dir.value_or(task->output_dir);
  } else {
    task_id = ids::short_id("task_anc_", 8);
    // Without a task, missing options take defaults: the US census ladder query, the @UNKNOWN@
    // person and inbox/evidence; the task id is drawn fresh.
    query = run.query.value_or(Json{{"ladder", "us_census_staging"}, {"no_train", true}});
    refs = run.person_refs.value_or(std::vector<std::string>{"@UNKNOWN@"});
    output_dir = run.output_dir.value_or(std::string(playbook::DEFAULT_OUTPUT_DIR));
  }
  // Refuses a token in the chosen folder before hit data is loaded or anything is written.
  assert_safe_output_path(output_dir);
  const std::filesystem::path path = write_cassette_evidence(project, task_id, query, refs, output_dir);
  // The packet id is read back from the written file to report it.
  const Json written = json::read_file(project.env(), path);
  return Json{{"mode", "cassette"},           {"task_id", task_id},   {"packet_id", written["packet_id"]},
              {"packet_path", path.string()}, {"portal", "ancestry"}, {"synthetic", true}};
}

Json run_ancestry(const Project& project, std::string_view mode, AncestryRun run) {
  if (mode != "cassette") throw InvalidValueError("unsupported mode " + literal(mode) + "; allowed: ['cassette']");
  // The in-memory task is dropped, so only task_path or the ad-hoc options can shape a run through
  // this entry.
  run.task.reset();
  return run_ancestry_cassette(project, run);
}

}  // namespace mirn::portal
