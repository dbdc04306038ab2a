/*
 * Builds, stores, lists and closes proposals, each a pending decision about one evidence packet
 * kept as one JSON file in the project's proposals folder. propose_from_packet loads an accepted
 * packet, checks its fact tag, first person reference and one-line date and place, and writes a
 * new pending Proposal, refusing a name already taken by a file or a link. propose_from_candidate
 * turns a review-band match candidate into its own packet, accepts it, and then goes through
 * propose_from_packet. load_proposal and save_proposal read and replace one file by id,
 * for_each_proposal streams the folder through a callback that review_proposals collects from, and
 * reject_proposal chains load, pending check, reject and save.
 */
#include "truth/proposals.h"

#include "common/errors.h"
#include "common/fs.h"
#include "common/ids.h"
#include "common/literal.h"
#include "docpipe/candidates.h"
#include "truth/gate_ids.h"
#include "truth/packets.h"
#include "truth/sorted_files.h"

namespace mirn::truth {
namespace {

// A claim value that the tree will hold as one line.
void require_one_line_if_text(const std::string& field, const Json& value) {
  // Only strings are checked; a null or other non-string value passes and is copied into the
  // proposal as it is, so an absent date is written as null.
  if (value.is_string()) require_one_line(field, value.get_ref<const std::string&>());
}

// The claim's fact tag, or the failure that keeps it off the tree.
const std::string& claim_tag(const Json& claim) {
  const Json& fact = claim["fact"];
  // An absent, null or empty fact all give this one message; only after it is the tag's form
  // checked.
  if (!fact.is_string() || fact.get_ref<const std::string&>().empty()) {
    throw InvalidValueError("claim.fact must be a non-empty string");
  }
  const std::string& tag = fact.get_ref<const std::string&>();
  // is_gedcom_tag refuses values such as 'BIRT 2 DATE' or one holding a line break, and literal
  // escapes the value so the message stays on one line.
  if (!is_gedcom_tag(tag)) throw InvalidValueError("invalid claim.fact tag: " + literal(tag));
  return tag;
}

std::string transcript_score(const Json& score) {
  // Numbers go through format_float, so a score of 100 reads 100.0 and 85.714 stays 85.714 in the
  // transcript; any other value takes its text form.
  return score.is_number() ? json::format_float(score.get<double>()) : text_form(score);
}

Json candidate_packet(const std::string& sha, const std::string& candidate_id, const docpipe::Candidate& candidate,
                      const std::string& fact_tag) {
  // The candidates file relative to the project, reused as local_path and, with '#' and the
  // candidate id, as the source ref.
  const std::string candidates_rel = "processed/" + sha + "/candidates.json";
  // literal quotes each value, in double quotes when it holds an apostrophe, as span="O'Neil" in
  // the tests.
  const std::string transcript =
      "K212 match candidate " + candidate_id + ": span=" + literal(candidate.member("span")) + " \u2192 " +
      literal(candidate.member("matched_name")) + " (score=" + transcript_score(candidate.member("score")) + ")";
  // The packet id depends only on the candidate id, so proposing the same candidate again names
  // the same packet, ep_cand_cand_1 for cand_1; the claim carries no date or place.
  return Json{
      {"packet_id", "ep_cand_" + candidate_id},
      {"portal", "docpipe_match"},
      {"person_refs", Json::array({candidate.member("xref")})},
      {"claim", {{"fact", fact_tag}, {"transcript", transcript}, {"date", nullptr}, {"place", nullptr}}},
      {"status", "accepted"},
      {"source",
       {{"kind", "docpipe_candidates"},
        {"ref", candidates_rel + "#" + candidate_id},
        {"local_path", candidates_rel},
        {"page_id", candidate.page_id()},
        {"source_sha256", sha}}},
      {"added_by", "docpipe.match"},
      {"merge", MERGE_ALLOWED},
      {"candidate_id", candidate_id},
  };
}

}  // namespace

// Members are set in the order they are written to the file; approved_by starts as null so approve
// and reject later replace it in place rather than append it.
Proposal::Proposal(const std::string& proposal_id, const Json& xref, const std::string& fact_tag, const Json& date,
                   const Json& place, const std::string& evidence_packet_id)
    : members_{
          {"proposal_id", proposal_id},
          {"xref", xref},
          {"fact", {{"tag", fact_tag}, {"date", date}, {"place", place}}},
          {"evidence_packet_id", evidence_packet_id},
          {"status", "pending"},
          {"approved_by", nullptr},
      } {}

Proposal Proposal::from_json(const Json& value) {
  // Only the type is checked; members such as xref or fact are not, so any object read from the
  // folder becomes a Proposal.
  if (!value.is_object()) throw InvalidValueError("invalid proposal: " + literal(value));
  return Proposal(value);
}

void Proposal::require_pending(const std::string& proposal_id) const {
  // The id comes from the caller, not the record, so the message names the id asked for; the
  // status is shown quoted, as status='rejected'.
  if (!is_pending()) {
    throw InvalidValueError("proposal " + proposal_id + " is not pending (status=" + literal(member("status")) + ")");
  }
}

void Proposal::approve(const std::string& approved_by) {
  set("status", "approved");
  set("approved_by", approved_by);
}

// Clears approved_by and adds rejected_by; since set replaces existing keys in place, status and
// approved_by keep their positions and rejected_by becomes the last member.
void Proposal::reject(const std::string& rejected_by) {
  set("status", "rejected");
  set("approved_by", nullptr);
  set("rejected_by", rejected_by);
}

std::filesystem::path proposal_path(const Project& project, const std::string& proposal_id) {
  // The id's form is checked before any path is built, so values such as '../inbox/evidence/ep_1'
  // or 'prop_a/../../x' never reach the file system.
  require_proposal_id(proposal_id);
  return project.inside(project.require_exists().path(PROPOSALS_DIR) / (proposal_id + ".json"));
}

Proposal propose_from_packet(const Project& project, const std::string& packet_id,
                             const std::optional<std::string>& proposal_id) {
  const EvidencePacket packet = load_evidence_packet(project, packet_id);
  const Json& claim = packet.claim;
  // The tag is checked before an id is drawn or anything is written, so a packet with a bad tag
  // leaves the folder untouched.
  const std::string& tag = claim_tag(claim);
  // Without a caller's id, 'prop_' plus 12 generated characters gives a 17-character id.
  const std::string id = proposal_id.value_or(ids::short_id("prop_", 12));
  require_proposal_id(id);

  // Only the first person reference is used; it must be a string in '@...@' form, which the tests
  // show refuses 'I1', '' and '@I@1@'.
  const Json& xref = packet.person_refs[0];
  if (!xref.is_string() || !is_person_xref(xref.get_ref<const std::string&>())) {
    throw InvalidValueError("invalid person xref: " + literal(xref));
  }
  // member yields null for an absent key, so a claim without a place produces "place": null.
  const Json& date = json::member(claim, "date");
  const Json& place = json::member(claim, "place");
  require_one_line_if_text("claim.date", date);
  require_one_line_if_text("claim.place", place);

  Proposal proposal(id, xref, tag, date, place, packet.packet_id);
  // Only boolean true matches, so a value such as "yes" adds nothing; indi_name is copied only
  // when it is a string, so a numeric name is dropped while creates_indi is kept.
  if (packet.member("creates_indi") == true) {
    proposal.set("creates_indi", true);
    const Json& name = packet.member("indi_name");
    if (name.is_string()) {
      require_one_line("indi_name", name.get_ref<const std::string&>());
      proposal.set("indi_name", name);
    }
  }

  const std::filesystem::path path = proposal_path(project, id);
  fs::Env& env = project.env();
  env.create_dirs(path.parent_path());
  // is_symlink is asked besides exists so that a link, even one whose target is missing, blocks
  // the write instead of being written through.
  if (env.exists(path) || env.is_symlink(path)) throw InvalidValueError("proposal already exists: " + id);
  json::write_file(env, path, proposal.to_json());
  return proposal;
}

Proposal propose_from_candidate(const Project& project, const std::string& source_sha256,
                                const std::string& candidate_id, const std::string& fact_tag) {
  // A value that names no document folder has no candidates file.
  const std::optional<std::string> digest = normalize_sha256(source_sha256);
  // Short or path-like values are refused and reported as a missing candidates file with the raw
  // input; an upper-case digest is accepted and becomes the lower-case one used below.
  if (!digest) throw NotFoundError("candidates.json not found for sha " + source_sha256);
  const std::string& sha = *digest;
  require_candidate_id(candidate_id);
  if (!is_gedcom_tag(fact_tag)) throw InvalidValueError("invalid claim.fact tag: " + literal(fact_tag));

  const docpipe::Candidate candidate = docpipe::get_candidate(project, sha, candidate_id);
  // Refuses a candidate outside the review band or not PROVISIONAL, per the tests' messages.
  candidate.require_review();
  const Json& xref = candidate.member("xref");
  if (!xref.is_string() || !is_person_xref(xref.get_ref<const std::string&>())) {
    throw InvalidValueError("candidate missing valid xref \u2014 cannot propose");
  }

  // The packet is accepted first because propose_from_packet reads the claim back from it by id;
  // when any check above fails, nothing has been written yet.
  accept_evidence_packet(project, candidate_packet(sha, candidate_id, candidate, fact_tag));
  Proposal proposal = propose_from_packet(project, "ep_cand_" + candidate_id);
  // Set after propose_from_packet has written the file, so these two members reach the caller but
  // not the stored proposal.
  proposal.set("candidate_id", candidate_id);
  proposal.set("source_sha256", sha);
  return proposal;
}

Proposal load_proposal(const Project& project, const std::string& proposal_id) {
  const std::filesystem::path path = proposal_path(project, proposal_id);
  const std::optional<std::string> bytes = project.env().read_file_if_exists(path, fs::kRecordFileBytes);
  if (!bytes) throw NotFoundError("proposal not found: " + proposal_id);
  Json proposal = json::parse(*bytes, path);
  // A file that names another id would be saved under that other name.
  if (!proposal.is_object() || json::member(proposal, "proposal_id") != proposal_id) {
    throw InvalidValueError("invalid proposal file: " + path.string());
  }
  return Proposal::from_json(proposal);
}

std::filesystem::path save_proposal(const Project& project, const Proposal& proposal) {
  const Json& id = proposal.member("proposal_id");
  require_proposal_id(id);
  std::filesystem::path path = proposal_path(project, id.get<std::string>());
  project.env().create_dirs(path.parent_path());
  project.remove_stale_temps_of(path);
  // The whole record is written back in member order, so members left untouched keep their place
  // and the file matches to_json.
  json::write_file(project.env(), path, proposal.to_json());
  return path;
}

void for_each_proposal(const Project& project, const std::optional<std::string>& status,
                       const std::function<void(const Proposal&)>& fn) {
  const std::filesystem::path dir = project.require_exists().path(PROPOSALS_DIR);
  fs::Env& env = project.env();
  // A missing folder means no proposals, not an error, and the listing is then empty.
  if (!env.is_directory(dir)) return;
  // Entries are opened through the folder; only a link is followed, once
  // its target is known to lie inside the project.
  const std::unique_ptr<fs::OpenFolder> folder = env.open_folder(dir);
  // Files come in code-point order of name, so prop_C comes before prop_a.
  for_each_json_file(env, dir, [&](const std::filesystem::path& file) {
    std::unique_ptr<fs::ReadableFile> in = folder->open_entry(file.filename().string());
    // open_entry gives nothing for a link; the link is then followed only after project.inside
    // accepts where it leads, and otherwise the whole listing fails.
    if (!in) in = env.open_read(project.inside(file));
    // Unparsable JSON throws and ends the listing at that file.
    Json proposal = json::parse(fs::Env::read_all(*in, fs::kRecordFileBytes), file);
    // Valid JSON that is no proposal at all is passed over.
    if (!proposal.is_object()) return;
    // A proposal whose status is missing or not a string matches no filter and is listed only when
    // status is nullopt.
    if (status && json::member(proposal, "status") != *status) return;
    fn(Proposal::from_json(proposal));
  });
}

std::vector<Proposal> review_proposals(const Project& project, const std::optional<std::string>& status) {
  std::vector<Proposal> proposals;
  // Every match is kept in memory; callers that must not hold the whole folder use
  // for_each_proposal.
  for_each_proposal(project, status, [&](const Proposal& proposal) { proposals.push_back(proposal); });
  return proposals;
}

Proposal reject_proposal(const Project& project, const std::string& proposal_id, const std::string& rejected_by) {
  // load_proposal checks the id's form and that the file names that very id before anything
  // changes.
  Proposal proposal = load_proposal(project, proposal_id);
  proposal.require_pending(proposal_id);
  proposal.reject(rejected_by);
  // Only the proposal file is rewritten; the packet and the tree are left as they were.
  save_proposal(project, proposal);
  return proposal;
}

}  // namespace mirn::truth
