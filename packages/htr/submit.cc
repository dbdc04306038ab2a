/*
 * Sends a page image to an HTR client and files its reading as a candidate evidence packet in the
 * project. submit_image checks the file, optionally prepares a grey copy and parses a layout,
 * submits the prepared copy or the original, then builds and writes the packet. Writing refuses a
 * packet whose merge or portal field is off, and never replaces an existing packet; on such a
 * clash submit_image draws a new job id and tries again, up to eight times. Parts shared between
 * building and the result come from PacketParts and the job.
 */
#include "htr/submit.h"

#include "common/clock.h"
#include "common/errors.h"
#include "common/ids.h"
#include "intake/mime_gate.h"
#include "truth/packets.h"

namespace mirn::htr {
namespace {

using Path = std::filesystem::path;

// Attempts at a fresh job id when a packet of that id is on file already.
constexpr int kIdAttempts = 8;

// An absent credit count becomes JSON null, so the key is always present.
Json optional_int(const std::optional<long long>& v) { return v ? Json(*v) : Json(nullptr); }

// A non-empty layout transcript takes precedence over the job's own text; an empty one falls back
// to the job's.
std::string transcript_of(const HTRJobResult& job, const std::optional<LayoutResult>& layout) {
  if (layout && !layout->transcript.empty()) return layout->transcript;
  return job.transcript;
}

}  // namespace

Json build_evidence_packet(const HTRJobResult& job, const Path& image_path, const PacketParts& parts) {
  const std::string transcript = transcript_of(job, parts.layout);
  Json packet = Json::object();
  // Without an explicit id the packet is named ep_ plus the job id, the same rule submit_image
  // uses to report it.
  packet["packet_id"] = parts.packet_id.value_or("ep_" + job.job_id);
  packet["portal"] = "htr";
  Json refs = Json::array();
  // A packet always names at least one person, the unknown-person marker when none was given.
  if (parts.person_refs.empty()) refs.push_back(std::string(UNKNOWN_PERSON));
  for (const std::string& ref : parts.person_refs) refs.push_back(ref);
  packet["person_refs"] = std::move(refs);
  packet["claim"] = Json{{"fact", "NOTE"}, {"transcript", transcript}};
  packet["status"] = "CANDIDATE";
  Json source = Json::object();
  source["kind"] = "paper";
  source["ref"] = "transkribus:" + job.job_id;
  source["retrieved"] = parts.retrieved;
  source["local_path"] = image_path.string();
  packet["source"] = std::move(source);
  packet["added_by"] = "agent";
  packet["merge"] = std::string(truth::MERGE_ALLOWED);
  Json block = Json::object();
  block["job_id"] = job.job_id;
  block["provider"] = job.provider;
  block["mode"] = job.mode;
  block["transcript"] = transcript;
  block["credits_charged"] = job.credits_charged;
  block["credits_remaining"] = optional_int(job.credits_remaining);
  block["llm_nas"] = LLM_NAS_IN_V1;
  if (parts.preprocess) block["preprocess"] = parts.preprocess->to_json();
  if (parts.layout) {
    block["regions"] = parts.layout->regions_json();
    block["lines"] = parts.layout->lines_json();
    block["layout_format"] = std::string(parts.layout->format_name());
  }
  packet["htr"] = std::move(block);
  return packet;
}

Path write_evidence_packet(const Project& project, const Json& packet) {
  // These checks run before anything is touched, so a packet lacking these values never reaches
  // the disk.
  if (json::member(packet, "merge") != truth::MERGE_ALLOWED) {
    throw InvalidValueError("HTR packets must set merge=HUMAN_GATE_REQUIRED");
  }
  if (json::member(packet, "portal") != "htr") throw InvalidValueError("HTR packets must set portal=htr");
  project.require_exists();
  const std::optional<std::string> packet_id = json::get_text(packet, "packet_id");
  Path path = truth::evidence_path(project, packet_id.value_or(""));
  project.env().create_dirs(path.parent_path());
  try {
    // A packet under review is never replaced by a new one of the same id.
    project.env().write_new_atomic(path, json::pretty(packet) + "\n");
  } catch (const IoError& e) {
    // The new-file write reports an existing file as EEXIST, which becomes AlreadyExistsError so
    // submit_image can retry with another id; other failures pass through.
    if (e.error_number() == EEXIST) throw AlreadyExistsError("evidence packet already exists: " + *packet_id);
    throw;
  }
  return path;
}

Json SubmitResult::to_json() const {
  Json out = Json::object();
  out["job_id"] = job_id;
  out["packet_id"] = packet_id;
  out["packet_path"] = packet_path;
  out["mode"] = mode;
  out["transcript"] = transcript;
  out["credits_charged"] = credits_charged;
  out["credits_remaining"] = optional_int(credits_remaining);
  return out;
}

SubmitResult submit_image(const Project& project, const Path& image_path, const SubmitOptions& options) {
  fs::Env& env = project.env();
  if (!env.is_regular_file(image_path)) throw NotFoundError("image not found: " + image_path.string());
  // The file checks come before the project is required and before any preparation or client call,
  // so an unusable file spends no credits.
  intake::assert_safe_for_htr(env, image_path);
  project.require_exists();

  PacketParts parts;
  parts.person_refs = options.person_refs;
  Path read_from = image_path;
  // When preparing, the prepared copy is what the client reads, while the packet's local_path
  // still records the original image.
  if (options.preprocess) {
    parts.preprocess = preprocess_image(env, image_path);
    read_from = parts.preprocess->path;
  }
  if (options.page_xml) parts.layout = parse_layout_xml(env, *options.page_xml);

  std::unique_ptr<HTRClient> own;
  HTRClient* client = options.client;
  // A client passed in options is borrowed; otherwise one is made here and owned for the length of
  // this call.
  if (!client) {
    own = get_client(env, options.credit_router);
    client = own.get();
  }
  HTRJobResult job = client->submit_image(read_from, 1);
  // The retrieved date is taken after the job returns, from the project's clock.
  parts.retrieved = clock::local_date(project.clock().now());

  Path written;
  // The job is submitted once; only the packet write is retried, each time under a fresh id.
  for (int attempt = 1;; ++attempt) {
    try {
      written = write_evidence_packet(project, build_evidence_packet(job, image_path, parts));
      break;
    } catch (const AlreadyExistsError&) {
      if (attempt == kIdAttempts) throw;
      const std::size_t cut = job.job_id.find('_');
      // The part up to and including the first underscore is kept and the rest replaced by a fresh
      // id of the same length; with no underscore, find gives npos, cut + 1 wraps to 0 and the
      // whole id is replaced at its own length.
      job.job_id = ids::short_id(job.job_id.substr(0, cut + 1), job.job_id.size() - cut - 1);
    }
  }
  SubmitResult result;
  result.job_id = job.job_id;
  // parts.packet_id is never set here, so this matches the id the packet was written under.
  result.packet_id = "ep_" + job.job_id;
  result.packet_path = written.string();
  result.mode = job.mode;
  result.transcript = transcript_of(job, parts.layout);
  result.credits_charged = job.credits_charged;
  result.credits_remaining = job.credits_remaining;
  return result;
}

}  // namespace mirn::htr
