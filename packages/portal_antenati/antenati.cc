/*
 * Pulls one register page image into a folder of the project and records it as a candidate
 * evidence packet. run_antenati normalises the mode and hands off to run_cassette, which copies a
 * packaged tile named by a packaged manifest, or to run_live. run_live copies the same tile when
 * the stub switch is set, and otherwise streams an allowlisted URL into a scratch folder first.
 * Both paths apply any playbook task through resolve_task, then call build_packet and store. The
 * cassette path holds the project's writer lock for the whole run; the live path takes it only
 * once the bytes are on local disk.
 */
#include "portal_antenati/antenati.h"

#include <array>
#include <cstdlib>

#include "common/clock.h"
#include "common/ids.h"
#include "common/literal.h"
#include "common/paths.h"
#include "common/text.h"
#include "intake/blob.h"
#include "playbook/task_file.h"
#include "portal_antenati/output_guard.h"
#include "portal_fs/budget.h"
#include "truth/packets.h"

namespace mirn::portal {
namespace {

// Data files sit under the installed package's "data" folder; if that folder is missing, the
// result is a NotFoundError here rather than a path that fails later.
std::filesystem::path data_file(std::string_view name) {
  const std::optional<std::filesystem::path> data = paths::package_data(ANTENATI_PACKAGE, "data");
  if (!data) throw NotFoundError("portal_antenati data folder not found");
  return *data / name;
}

// Walks one level of a IIIF manifest: the member must be a non-empty array, and only its first
// element is taken, so a manifest with several sequences or canvases yields only its first image.
const Json& step(const Json& value, std::string_view key, const char* missing) {
  const Json& next = json::member(value, key);
  if (!next.is_array() || next.empty()) throw InvalidValueError(missing);
  return next.front();
}

// The result is "/" separated on every platform because it is written into packets and compared as
// text. The project dir is resolved first, so a relative or linked project path still gives e.g.
// "raw/<sha256>.png".
std::string relative_local_path(const std::filesystem::path& blob, const std::filesystem::path& project_dir) {
  return blob.lexically_relative(paths::resolve(project_dir)).generic_string();
}

// A task of playbook/tasks/ by id; an id that is no single safe segment is
// no task at all.
playbook::Task load_task(const Project& project, const std::string& task_id) {
  // The id becomes a file name, so an empty id, ".", "..", any slash or backslash, or an embedded
  // NUL gets the same NotFoundError as an absent file, e.g. "../tasks/x".
  const bool safe = !task_id.empty() && task_id != "." && task_id != ".." &&
                    task_id.find_first_of("/\\") == std::string::npos && task_id.find('\0') == std::string::npos;
  const std::filesystem::path path = project.path("playbook/tasks") / (task_id + ".json");
  if (!safe || !project.env().is_regular_file(path)) throw NotFoundError("task not found: " + task_id);
  const Json value = json::read_file(project.env(), path);
  const Json& portal = json::member(value, "portal");
  // A task planned for another portal is refused, with its portal named in the message, e.g.
  // "portal='fs'".
  if (portal != "antenati") {
    throw InvalidValueError("task " + task_id + " is portal=" + literal(portal) + ", expected antenati");
  }
  playbook::Task task = playbook::task_from_json(value, "antenati", std::nullopt, path.string());
  // Only a task file with no string output_dir gets "raw"; resolve_task then lets any non-blank
  // task folder override --output-dir.
  if (!json::member(value, "output_dir").is_string()) task.output_dir = "raw";
  return task;
}

// The note names where the bytes came from (network, stub or packaged tile). A non-empty query
// name is appended, e.g. "...; subject=Anna Bianchi".
std::string note_for(std::string_view mode, const Json& query) {
  std::string note = mode == "live"        ? "live IIIF → local vault (no CDN upload)"
                     : mode == "live_stub" ? "live_stub IIIF (fixture bytes; CI / no network)"
                                           : "synthetic IIIF cassette (local disk only)";
  const std::string name = json::get_text(query, "name").value_or("");
  if (!name.empty()) note += "; subject=" + name;
  return note;
}

Json build_packet(const Project& project, const BlobRecord& blob, const std::string& iiif_ref,
                  const std::string& manifest, const std::vector<std::string>& refs, const Json& query,
                  const std::optional<std::string>& task_id, std::string_view mode) {
  // "place_hint" is used only when "place" is absent or empty.
  std::string place = json::get_text(query, "place").value_or("");
  if (place.empty()) place = json::get_text(query, "place_hint").value_or("");
  // Each packet gets a fresh random id, so storing the same image twice gives two packets. An
  // empty refs list is recorded as the single ref "@UNKNOWN@".
  Json packet{
      {"packet_id", ids::short_id("ep_ant_", 10)},
      {"portal", "antenati"},
      {"person_refs", refs.empty() ? std::vector<std::string>{"@UNKNOWN@"} : refs},
      {"claim", Json{{"fact", "BIRT"}, {"date", ""}, {"place", place}, {"note", note_for(mode, query)}}},
      {"status", "CANDIDATE"},
      {"source", Json{{"kind", "iiif"},
                      {"ref", iiif_ref},
                      {"retrieved", clock::local_date(project.clock().now())},
                      {"local_path", blob.local_path}}},
      {"added_by", "agent"},
      {"merge", truth::MERGE_ALLOWED},
      {"iiif", Json{{"manifest_id", manifest}, {"sha256", blob.sha256}, {"mode", mode}, {"local_only", true}}},
      {"doctrine", Json{{"antenati_local_only", true}, {"no_cdn_upload", true}}},
  };
  if (task_id) packet["task_id"] = *task_id;
  // Validation runs before the packet is returned, so a malformed packet throws before store
  // writes anything.
  truth::validate_evidence_packet(project.env(), packet);
  return packet;
}

Json store(const Project& project, Json packet, const BlobRecord& blob, const std::string& iiif_ref,
           std::string_view mode, const std::optional<Json>& spent) {
  // The budget snapshot goes into both the accepted packet and the returned summary. Cassette runs
  // pass none, so their packets carry no "budget_spent".
  if (spent) packet["budget_spent"] = *spent;
  const std::filesystem::path path = truth::accept_evidence_packet(project, packet);
  Json result{{"packet_id", packet["packet_id"]},
              {"packet_path", path.string()},
              {"local_path", blob.local_path},
              {"sha256", blob.sha256},
              {"iiif_ref", iiif_ref},
              {"mode", mode}};
  if (spent) result["budget_spent"] = *spent;
  return result;
}

BlobRecord fixture_blob(const Project& project, const std::filesystem::path& folder) {
  // The cassette and the live stub both copy this one tile, so repeated runs store identical
  // content under one content-addressed file.
  const std::filesystem::path tile = data_file("synthetic_tile.png");
  if (!project.env().is_regular_file(tile)) throw NotFoundError("synthetic tile fixture not found: " + tile.string());
  return write_local_blob(project.env(), tile, folder, project.dir());
}

struct Resolved {
  std::optional<std::string> task_id;
  std::vector<std::string> refs;
  Json query;
  std::string output_dir;
  std::optional<playbook::TaskBudget> budget;
};

Resolved resolve_task(const Project& project, const AntenatiRun& run) {
  // Without a task the run's own values stand. With one, refs, query and budget come wholly from
  // the task, and the task's folder wins unless it is blank.
  Resolved r{run.task_id, run.person_refs, run.query, run.output_dir, std::nullopt};
  if (run.task_id) {
    const playbook::Task task = load_task(project, *run.task_id);
    if (!text::strip(task.output_dir).empty()) r.output_dir = task.output_dir;
    r.refs = task.person_refs;
    r.query = task.query;
    r.budget = task.budget;
  }
  return r;
}

Json run_cassette(const Project& project, const AntenatiRun& run) {
  project.require_exists();
  const Resolved r = resolve_task(project, run);
  // The folder is checked before the blob is copied, so a refused output_dir leaves no file
  // behind.
  const std::filesystem::path folder = validate_local_output_dir(project, r.output_dir);
  const Json manifest = load_synthetic_manifest(project.env());
  std::string manifest_ref = manifest_id(manifest);
  const std::string image = manifest_image_id(manifest);
  const BlobRecord blob = fixture_blob(project, folder);
  // The manifest's image id serves as both the packet's source ref and the returned iiif_ref.
  const Json packet = build_packet(project, blob, image, manifest_ref, r.refs, r.query, r.task_id, "cassette");
  return store(project, packet, blob, image, "cassette", std::nullopt);
}

// Live mode: the fetch, which may take minutes, goes into a scratch folder
// of its own without the project's writer lock, which the run takes only to
// put the image and its packet in place, so that other writers are not kept
// waiting on a slow server. A killed fetch leaves nothing in the project.
Json run_live(const Project& project, const AntenatiRun& run) {
  project.require_exists();
  const Resolved r = resolve_task(project, run);
  // Default budget: a given non-zero --max-requests, else 5 requests. For example, --max-requests
  // 0 without a task still gives 5.
  playbook::TaskBudget budget{run.max_requests && *run.max_requests != 0 ? *run.max_requests : 5, 10};
  if (r.budget) {
    budget = *r.budget;
    // Zero included: with a task, --max-requests 0 stops the run.
    if (run.max_requests) budget.max_requests = *run.max_requests;
  }
  // The URL comes from --image-url, then the query's "iiif_image_url", then its "image_url"; an
  // empty value at each step falls through to the next.
  std::string url = run.image_url.value_or("");
  if (url.empty()) url = json::get_text(r.query, "iiif_image_url").value_or("");
  if (url.empty()) url = json::get_text(r.query, "image_url").value_or("");
  url = text::strip(url);
  const std::filesystem::path folder = validate_local_output_dir(project, r.output_dir);
  BudgetTracker tracker(budget);
  // The one request is charged before any lock, fetch or copy. An exhausted budget, e.g. a task
  // with --max-requests 0, fails as "max_requests exceeded (0/0)" with nothing written.
  tracker.charge_request();

  BlobRecord blob;
  std::string mode;
  std::string iiif_ref;
  std::string manifest_ref;
  // Both are optional so each branch can create them at its own point; the scratch folder must
  // outlive the fetch until its file is copied into folder.
  std::optional<ScratchDir> scratch;
  std::optional<ProjectLock> hold;
  if (live_stub_enabled()) {
    hold.emplace(project.lock_existing());
    blob = fixture_blob(project, folder);
    mode = "live_stub";
    iiif_ref = url.empty() ? "live_stub://synthetic_tile" : url;
    manifest_ref = "live_stub://antenati";
  } else {
    if (url.empty()) {
      throw InvalidValueError(
          "live mode requires --image-url or task.query.iiif_image_url (or set MIRN_ANTENATI_LIVE_STUB=1 for fixture "
          "pull)");
    }
    const std::vector<std::string> hosts = load_live_hosts(project.env());
    // The allowlist is checked before any connection is made.
    if (!host_allowed(url, hosts)) throw LiveFetchError("host not allowlisted: " + url_host(url));
    FetchOptions options;
    // Only a positive --max-bytes replaces the default cap; zero or a negative value keeps the
    // default.
    if (run.max_bytes && *run.max_bytes > 0) options.max_bytes = static_cast<std::uint64_t>(*run.max_bytes);
    scratch.emplace(project);
    // The body streams into the scratch folder with no lock held; a failed or cut fetch throws
    // here, before the project folder is touched.
    const intake::StoredBlob fetched =
        intake::store_streamed_blob(project.env(), scratch->path(), image_suffix(url),
                                    [&](const intake::BlobSink& sink) { fetch_https(url, hosts, options, sink); });
    // Only now is the writer lock taken. The folder is created and stale blob temporaries in it
    // are cleared before the fetched file is copied in under its content address.
    hold.emplace(project.lock_existing());
    project.env().create_dirs(folder);
    project.remove_stale_temps(folder, intake::BLOB_TEMP_PREFIX);
    const intake::StoredBlob stored = intake::store_blob(project.env(), fetched.path, folder, image_suffix(url));
    blob = BlobRecord{stored.sha256, stored.name, relative_local_path(stored.path, project.dir())};
    mode = "live";
    iiif_ref = url;
    // Without "iiif_manifest_url" in the query, the image URL stands for the manifest too.
    manifest_ref = json::get_text(r.query, "iiif_manifest_url").value_or("");
    if (manifest_ref.empty()) manifest_ref = url;
  }
  // Taken after the single charge, so budget_spent reports e.g. requests 1 of max_requests 5.
  const Json spent = tracker.snapshot();
  const Json packet = build_packet(project, blob, iiif_ref, manifest_ref, r.refs, r.query, r.task_id, mode);
  return store(project, packet, blob, iiif_ref, mode, spent);
}

}  // namespace

Json load_synthetic_manifest(fs::Env& env, const std::optional<std::filesystem::path>& path) {
  return json::read_file(env, path.value_or(data_file("synthetic_iiif_manifest.json")));
}

std::string manifest_id(const Json& manifest) {
  if (std::string id = json::get_text(manifest, "@id").value_or(""); !id.empty()) return id;
  if (std::string id = json::get_text(manifest, "id").value_or(""); !id.empty()) return id;
  return "synthetic://antenati";
}

std::string manifest_image_id(const Json& manifest) {
  const Json& sequence = step(manifest, "sequences", "IIIF manifest missing sequences");
  const Json& canvas = step(sequence, "canvases", "IIIF manifest missing canvases");
  const Json& image = step(canvas, "images", "IIIF manifest missing canvas images");
  // The resource must be an object with a non-empty "@id" or "id"; anything else gives the one
  // "missing image @id" error.
  const Json& resource = json::member(image, "resource");
  if (!resource.is_object()) throw InvalidValueError("IIIF manifest missing image @id");
  std::string id = json::get_text(resource, "@id").value_or("");
  if (id.empty()) id = json::get_text(resource, "id").value_or("");
  if (id.empty()) throw InvalidValueError("IIIF manifest missing image @id");
  return id;
}

BlobRecord write_local_blob(fs::Env& env, const std::filesystem::path& source, const std::filesystem::path& folder,
                            const std::filesystem::path& project_dir) {
  env.create_dirs(folder);
  // The stored name keeps the source's extension, so the packaged tile becomes "<sha256>.png".
  const intake::StoredBlob stored = intake::store_blob(env, source, folder, source.extension().string());
  return BlobRecord{stored.sha256, stored.name, relative_local_path(paths::resolve(stored.path), project_dir)};
}

std::vector<std::string> load_live_hosts(fs::Env& env, const std::optional<std::filesystem::path>& path) {
  const Json doc = json::read_file(env, path.value_or(data_file("live_hosts.json")));
  std::vector<std::string> hosts;
  // Entries that are not non-empty strings are skipped; the rest are lower-cased to match
  // url_host's output.
  for (const Json& h : json::member(doc, "hosts")) {
    if (h.is_string() && !h.get<std::string>().empty()) hosts.push_back(text::lower(h.get<std::string>()));
  }
  return hosts;
}

std::string url_host(std::string_view url) {
  std::size_t start = url.find("://");
  // Without "://" the whole string is read as authority and path.
  start = start == std::string_view::npos ? 0 : start + 3;
  std::string_view authority = url.substr(start, url.find_first_of("/?#", start) - start);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // A bracketed IPv6 literal keeps its brackets, e.g. "[::1]". Otherwise the host ends at the
  // first ":", so "Host.Example:443" gives "host.example".
  if (authority.starts_with("[")) return text::lower(authority.substr(0, authority.find(']') + 1));
  return text::lower(authority.substr(0, authority.find(':')));
}

bool host_allowed(std::string_view url, const std::vector<std::string>& hosts) {
  const std::string host = url_host(url);
  // An empty host, or one ending in ".", is refused outright, e.g. "cultura.gov.it.".
  if (host.empty() || host.ends_with(".")) return false;
  for (const std::string& allowed : hosts) {
    // A match needs the whole host or a dot boundary. With "cultura.gov.it" allowed,
    // "antenati.cultura.gov.it" passes, while "evilcultura.gov.it" and "cultura.gov.it.evil.test"
    // fail.
    if (host == allowed || (host.size() > allowed.size() && host.ends_with("." + allowed))) return true;
  }
  return false;
}

bool live_stub_enabled() {
  const char* value = std::getenv(std::string(ENV_LIVE_STUB).c_str());
  if (value == nullptr) return false;
  // Spaces are stripped but case is not folded, so " yes " turns the stub on and "YES" does not.
  const std::string v = text::strip(value);
  return v == "1" || v == "true" || v == "yes";
}

std::string image_suffix(std::string_view url) {
  std::size_t start = url.find("://");
  start = start == std::string_view::npos ? 0 : url.find('/', start + 3);
  if (start == std::string_view::npos) return ".bin";
  const std::string path = text::lower(url.substr(start, url.find_first_of("?#", start) - start));
  for (std::string_view suffix : {".jpg", ".jpeg", ".png", ".tif", ".tiff", ".jp2", ".webp"}) {
    // Only the end of the path counts, so "/a.png/info.json" gives ".bin"; ".jpeg" is stored as
    // ".jpg".
    if (path.ends_with(suffix)) return suffix == ".jpeg" ? ".jpg" : std::string(suffix);
  }
  return ".bin";
}

Json run_antenati(const Project& project, const AntenatiRun& run) {
  static_assert(!ALLOW_CDN_UPLOAD);
  // The mode is stripped and lower-cased, so " LIVE" runs live and a blank mode runs as cassette.
  std::string mode = text::lower(text::strip(run.mode));
  if (mode.empty()) mode = "cassette";
  if (mode != "cassette" && mode != "live") {
    throw InvalidValueError("invalid mode " + literal(run.mode) + "; expected cassette|live");
  }
  // Live mode takes the writer lock itself, later in the run.
  if (mode == "live") return run_live(project, run);
  // Nothing here waits on a server: the writer lock from the start.
  const ProjectLock hold = project.lock_existing();
  return run_cassette(project, run);
}

}  // namespace mirn::portal
