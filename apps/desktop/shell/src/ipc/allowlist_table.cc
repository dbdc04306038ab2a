// The 44 engine operations of the desktop, in table order: for each, what its
// request's args may hold and the argument vector they become. Checks run in
// the order written, so the first failing one gives the message.
#include <algorithm>
#include <array>
#include <unordered_map>

#include "common/text.h"
#include "ipc/allowlist.h"
#include "ipc/path_guard.h"
#include "ipc/vocabulary.h"

namespace mirn::desktop {
namespace {

namespace v = vocabulary;

// Plain substring test.
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// An empty string passes, so callers check the length or emptiness first.
bool ascii_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An empty string passes, and only the two-character length check in citizenship_checklist rejects
// it.
bool ascii_letters(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// Decodes to code points and flags C0 controls, DEL and the C1 range 0x80 to 0x9F, so a multibyte
// control such as U+0085 is caught as well as single bytes.
bool has_control(std::string_view s) {
  for (const char32_t c : text::decode(s))
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  return false;
}

bool single_line(std::string_view s) { return s.find_first_of("\r\n") == std::string_view::npos; }

std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string ascii_upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// An image address for a portal: https with a plain host name and port, or
// the loopback address over http for tests. Matching a prefix alone would
// let "http://127.0.0.1.evil.example/" and "http://127.0.0.1@evil.example/" by.
bool allowed_image_url(std::string_view url) {
  // The scan covers the whole URL, path and query included, and rejects "@", backslash, space and
  // below, DEL through U+00A0, and any other white space.
  for (const char32_t c : text::decode(url)) {
    if (c == '@' || c == '\\' || c < 0x21 || (c >= 0x7F && c <= 0xA0) || text::is_white_space(c)) return false;
  }
  // The authority ends at the first "/", "?" or "#", or at the end of the string when none is
  // present.
  const auto authority_end = [](std::string_view rest) { return std::min(rest.find_first_of("/?#"), rest.size()); };
  const auto digits_port = [](std::string_view port) { return !port.empty() && ascii_digits(port); };
  if (url.starts_with("https://")) {
    std::string_view rest = url.substr(8);
    std::string_view host = rest.substr(0, authority_end(rest));
    // Only the first colon splits host from port. A second colon leaves a non-digit in the port
    // and fails the check.
    if (const auto colon = host.find(':'); colon != std::string_view::npos) {
      if (!digits_port(host.substr(colon + 1))) return false;
      host = host.substr(0, colon);
    }
    if (host.empty()) return false;
    std::size_t start = 0;
    for (;;) {
      const auto dot = host.find('.', start);
      // When no dot remains, dot - start is very large and substr clamps, so the last label runs
      // to the end of the host.
      const std::string_view label = host.substr(start, dot - start);
      const bool ok = !label.empty() && std::all_of(label.begin(), label.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
      });
      if (!ok) return false;
      if (dot == std::string_view::npos) return true;
      start = dot + 1;
    }
  }
  if (url.starts_with("http://127.0.0.1")) {
    const std::string_view rest = url.substr(16);
    // With nothing after the address, or a path, query or fragment straight after it, the URL is
    // accepted without a port.
    if (rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#') return true;
    if (rest[0] != ':') return false;
    return digits_port(rest.substr(1, authority_end(rest) - 1));
  }
  return false;
}

// project, intake, truth and share

void project_new(Rule& r) {
  r.words({"project", "new"});
  // The identifier is pushed straight into argv after the two words, not through option or
  // positional, and validate_project_id alone governs its form.
  r.built().argv.push_back(r.checked(project_id_from(r.request())));
}

void project_list(Rule& r) { r.words({"project", "list"}).flag("--json"); }

void intake_add(Rule& r) {
  r.words({"intake", "add"}).project();
  // Each path becomes a positional after "--". paths_from_args has already refused an empty list,
  // non-strings and traversal.
  for (std::string& path : r.checked(paths_from_args(r.args()))) r.positional(std::move(path));
  if (auto tier = r.str({"tier"})) {
    // The tier must appear in the shared vocabulary. notes below has no check and is passed as
    // given.
    if (!v::contains(v::kTiers, *tier)) r.refuse("invalid tier: " + *tier);
    r.option("--tier", std::move(*tier));
  }
  if (auto notes = r.str({"notes"})) r.option("--notes", std::move(*notes));
}

void intake_list(Rule& r) { r.words({"intake", "list"}).project(); }

void intake_read(Rule& r) {
  r.words({"intake", "read"}).project();
  // Either spelling turns latest-text mode on, and then sha256 is not read at all.
  if (r.on("latestText") || r.on("latest_text")) {
    r.flag("--latest-text");
    return;
  }
  auto sha = r.str({"sha256"});
  if (!sha) r.refuse("intake.read requires latestText or sha256");
  // The digest is trimmed and lower-cased before the check, so a 64-character upper-case hex
  // string with spaces around it is accepted and sent in lower case.
  std::string digest = ascii_lower(text::trim(*sha));
  if (digest.size() != 64 || !std::all_of(digest.begin(), digest.end(),
                                          [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
    r.refuse("sha256 must be 64 hex chars");
  r.option("--sha256", std::move(digest));
}

void truth_import(Rule& r) {
  r.words({"truth", "import"}).project();
  const std::string path = r.required_str({"gedPath", "ged"}, "gedPath required");
  // The value returned by validate_file_path, not the raw request string, becomes the positional.
  r.positional(r.checked(validate_file_path(path, false)));
}

// The missing check comes before the token check, so an absent id reports "packetId required"
// rather than a charset error.
std::string packet_id(const Rule& r, std::initializer_list<std::string_view> keys) {
  std::string id = r.required_str(keys, "packetId required");
  r.check(validate_id_token(id, "packetId"));
  return id;
}

void truth_propose(Rule& r) {
  r.words({"truth", "propose"}).project();
  r.positional(packet_id(r, {"packetId", "packet_id"}));
}

void truth_propose_candidate(Rule& r) {
  r.words({"truth", "propose-candidate"}).project();
  // Checks run in this order: sha missing, sha form, candidate missing, candidate form. Both
  // options are appended only after all four pass.
  std::string sha = r.required_str({"sha", "sourceSha"}, "sha required");
  r.check(validate_sha256_hex(sha));
  std::string candidate = r.required_str({"candidateId", "candidate_id"}, "candidateId required");
  r.check(validate_id_token(candidate, "candidateId"));
  r.option("--sha", std::move(sha)).option("--candidate-id", std::move(candidate));
  if (auto fact = r.str({"fact"})) {
    r.check(validate_id_token(*fact, "fact"));
    r.option("--fact", std::move(*fact));
  }
}

void truth_propose_person(Rule& r) {
  r.words({"truth", "propose-person"}).project();
  std::string name = r.required_str({"name"}, "name required");
  // Both limits count bytes, so 200 multibyte characters can exceed the limit. A name of only
  // spaces is refused, but a valid name is sent untrimmed.
  if (name.size() > 200 || text::trim(name).empty()) r.refuse("invalid name");
  r.option("--name", std::move(name));
  if (auto place = r.str({"place"})) {
    if (place->size() > 200) r.refuse("invalid place");
    r.option("--place", std::move(*place));
  }
  if (auto year = r.str({"birthYear", "birth_year"})) {
    // Exactly four ASCII digits: "1890" passes, while "890" and "18900" are refused.
    if (year->size() != 4 || !ascii_digits(*year)) r.refuse("birthYear must be a 4-digit year");
    r.option("--birth-year", std::move(*year));
  }
  if (auto notes = r.str({"notes"})) {
    if (notes->size() > 2000) r.refuse("notes too long");
    r.option("--notes", std::move(*notes));
  }
  // --force is added only for JSON true under "force". --json is always added.
  r.flag("--force", r.on("force")).flag("--json");
}

void truth_packets(Rule& r) { r.words({"truth", "packets"}).project().flag("--json"); }

void truth_packet(Rule& r) {
  r.words({"truth", "packet"}).project();
  r.positional(packet_id(r, {"packetId", "packet_id"}));
  r.flag("--json");
}

void truth_review(Rule& r) { r.words({"truth", "review"}).project().flag("--all", r.on("all")).flag("--json"); }

std::string proposal_id(const Rule& r) {
  std::string id = r.required_str({"proposalId", "proposal_id"}, "proposalId required");
  // Only ".." and "/" are refused here. Unlike validate_id_token, no charset limit applies.
  if (contains(id, "..") || contains(id, "/")) r.refuse("invalid proposalId");
  return id;
}

void truth_approve(Rule& r) {
  r.words({"truth", "approve"}).project();
  r.positional(proposal_id(r));
  if (auto by = r.str({"approvedBy"})) {
    // The trimmed form is both checked and sent. It must be 1 to 64 bytes with no control code
    // point.
    std::string trimmed = text::trim(*by);
    if (trimmed.empty() || trimmed.size() > 64 || has_control(trimmed)) r.refuse("invalid approvedBy");
    r.option("--approved-by", std::move(trimmed));
  }
}

void truth_reject(Rule& r) {
  r.words({"truth", "reject"}).project();
  r.positional(proposal_id(r));
}

void truth_audit_exhibits(Rule& r) { r.words({"truth", "audit-exhibits"}).project().flag("--json"); }

// The mode must be in the share-mode vocabulary. The refusal message quotes the offending value.
std::string share_mode(const Rule& r, std::string mode) {
  if (!v::contains(v::kShareModes, mode)) r.refuse("invalid share mode: " + mode);
  return mode;
}

void share_build(Rule& r) {
  r.words({"share", "build"}).project();
  // An absent mode defaults to "family" and still passes through the vocabulary check.
  r.option("--mode", share_mode(r, r.str({"mode"}).value_or("family")));
}

void share_deploy(Rule& r) {
  r.words({"share", "deploy"}).project();
  // pagesProject is passed unchecked. mode is checked only when given. Each switch is added only
  // for JSON true.
  if (auto pages = r.str({"pagesProject"})) r.option("--pages-project", std::move(*pages));
  if (auto mode = r.str({"mode"})) r.option("--mode", share_mode(r, std::move(*mode)));
  r.flag("--dry-run", r.on("dryRun"))
      .flag("--json", r.on("json"))
      .flag("--no-rebuild", r.on("noRebuild"))
      .flag("--allow-ungated", r.on("allowUngated"));
}

void share_access_plan(Rule& r) {
  r.words({"share", "access-plan"});
  // pagesProject is required and comes before the optional project, so its "--pages-project"
  // always precedes "--project" in argv.
  r.option("--pages-project", r.required_str({"pagesProject"}, "pagesProject required"));
  r.optional_project();
  if (auto email = r.str({"email"})) r.option("--email", std::move(*email));
  // The single "email" comes first, then each string in "emails" as its own "--email". Non-string
  // entries, or an "emails" that is not an array, add nothing.
  if (const Json& emails = json::member(r.args(), "emails"); emails.is_array()) {
    for (const Json& address : emails)
      if (address.is_string()) r.option("--email", address.get<std::string>());
  }
  if (auto file = r.str({"emailsFile"})) {
    r.check(reject_path_traversal(*file));
    r.option("--emails-file", std::move(*file));
  }
  // Both switches may be set together. confirm_required gates this command on "apply" alone.
  r.flag("--apply", r.on("apply")).flag("--dry-run", r.on("dryRun"));
}

void share_access_status(Rule& r) {
  r.words({"share", "access-status"});
  // --json goes in before the optional project, so a present project comes last in argv.
  r.option("--pages-project", r.required_str({"pagesProject"}, "pagesProject required")).flag("--json");
  r.optional_project();
}

void share_cf_check(Rule& r) { r.words({"share", "cf-check"}).flag("--json"); }

// playbook, find, citizenship, portal, recognition and graph

void playbook_plan(Rule& r) {
  r.words({"playbook", "plan"}).project().flag("--json");
  if (auto portals = r.str({"portals"})) r.option("--portals", std::move(*portals));
}

void playbook_run(Rule& r) {
  r.words({"playbook", "run"}).project();
  // An absent portals value defaults to "cassette".
  r.option("--portals", r.str({"portals"}).value_or("cassette"));
  if (auto only = r.str({"only"})) r.option("--only", std::move(*only));
}

void find_plan(Rule& r) { r.words({"find", "plan"}).project().flag("--json"); }

void find_open(Rule& r) {
  std::string url = r.required_str({"url"}, "url required");
  // Only the scheme prefix is checked here, unlike allowed_image_url. The words are appended after
  // the check, and a refusal discards everything either way.
  if (!url.starts_with("https://")) r.refuse("find.open requires https:// URL");
  r.words({"find", "open"}).option("--url", std::move(url));
}

void citizenship_checklist(Rule& r) {
  r.words({"citizenship", "checklist"}).project().flag("--json");
  if (auto pathway = r.str({"pathway"})) {
    if (!v::contains(v::kPathways, *pathway)) r.refuse("invalid citizenship pathway: " + *pathway);
    r.option("--pathway", std::move(*pathway));
  }
  r.flag("--from-find", r.on("fromFind"));
  if (auto country = r.str({"authCountry"})) {
    // Two ASCII letters of either case are accepted and then upper-cased, so "it" is sent as "IT".
    if (country->size() != 2 || !ascii_letters(*country)) r.refuse("invalid authCountry (ISO-2 expected): " + *country);
    r.option("--auth-country", ascii_upper(std::move(*country)));
  }
  if (auto regime = r.str({"authRegime"})) {
    if (!v::contains(v::kAuthRegimes, *regime)) r.refuse("invalid authRegime: " + *regime);
    r.option("--auth-regime", std::move(*regime));
  }
  // One pass over the request's members, then the switches in table order.
  static const std::unordered_map<std::string_view, std::size_t> index = [] {
    std::unordered_map<std::string_view, std::size_t> m;
    for (std::size_t i = 0; i < v::kFactFlags.size(); ++i) m.emplace(v::kFactFlags[i].key, i);
    return m;
  }();
  std::array<bool, v::kFactFlags.size()> set{};
  // Only members that hold JSON true set a mark. Strings, numbers, false and keys not in the table
  // are ignored.
  for (const auto& [key, value] : r.args().items()) {
    if (!value.is_boolean() || !value.get<bool>()) continue;
    if (const auto it = index.find(key); it != index.end()) set[it->second] = true;
  }
  // Flags are emitted in kFactFlags order, each at most once, whatever order the request listed
  // its members in.
  for (std::size_t i = 0; i < set.size(); ++i) r.flag(v::kFactFlags[i].engine_flag, set[i]);
}

void citizenship_pathways(Rule& r) { r.words({"citizenship", "pathways"}).flag("--json"); }

void citizenship_auth_regimes(Rule& r) { r.words({"citizenship", "auth-regimes"}).flag("--json"); }

void citizenship_status(Rule& r) {
  r.words({"citizenship", "status"}).project().flag("--json");
  auto doc = r.str({"docId"});
  // Without docId the command is a read, and status and note are not looked at.
  if (!doc) return;
  auto status = r.str({"status"});
  if (!status) r.refuse("status required when docId is set");
  if (!v::contains(v::kDocStatuses, *status)) r.refuse("invalid citizenship status: " + *status);
  r.option("--doc", std::move(*doc)).option("--set", std::move(*status));
  if (auto note = r.str({"note"})) r.option("--note", std::move(*note));
}

void portal_run(Rule& r) {
  // The project id is checked first but appended only after the words, so "--project" still
  // follows "portal <name> run".
  std::string pid = r.checked(project_id_from(r.request()));
  const std::string portal = r.required_str({"portal"}, "portal required (fs|antenati|ancestry)");
  // The portal name becomes the second argv word, so it must be one of the vocabulary's portals
  // before it reaches argv.
  if (!v::contains(v::kPortals, portal)) r.refuse("invalid portal: " + portal);
  // An absent mode defaults to "cassette", which matches confirm_required treating a missing mode
  // as not live.
  std::string mode = r.str({"mode"}).value_or("cassette");
  if (!v::contains(v::kPortalModes, mode)) r.refuse("invalid portal mode: " + mode);
  if (portal == "ancestry" && mode == "live") r.refuse("live mode not available for portal=ancestry");
  r.words({"portal", portal, "run"}).option("--project", std::move(pid)).option("--mode", std::move(mode));
  r.flag("--json");
  auto task = r.str({"task"});
  // The task is required only for "fs". For other portals it is optional but still checked against
  // traversal when given.
  if (!task && portal == "fs") r.refuse("task required for portal fs");
  if (task) {
    r.check(reject_path_traversal(*task));
    r.option("--task", std::move(*task));
  }
  if (auto url = r.str({"imageUrl", "image_url"})) {
    if (!allowed_image_url(*url)) r.refuse("imageUrl must be https:// (or http://127.0.0.1 for tests)");
    r.option("--image-url", std::move(*url));
  }
}

void htr_submit(Rule& r) {
  r.words({"htr", "submit"}).project();
  std::string image = r.required_str({"image"}, "image required");
  // The image path is checked for traversal before "--image" is appended.
  r.check(reject_path_traversal(image));
  r.option("--image", std::move(image)).flag("--json");
  if (auto person = r.str({"person"})) r.option("--person", std::move(*person));
}

void kg_provisional(Rule& r) {
  r.words({"kg", "provisional"}).project();
  // The packet id may also be given under the plain key "packet".
  r.option("--packet", packet_id(r, {"packetId", "packet_id", "packet"})).flag("--json");
  if (auto report = r.str({"reportId", "report_id"})) {
    r.check(validate_id_token(*report, "reportId"));
    r.option("--report-id", std::move(*report));
  }
}

// pipeline, language analysis, context pack, support, vault, audit, demonstration

void add_job_id(Rule& r, std::optional<std::string> job) {
  // An absent job id adds nothing. pipeline_retry always passes a value because it uses
  // required_str.
  if (!job) return;
  r.check(validate_id_token(*job, "jobId"));
  r.option("--job-id", std::move(*job));
}

void pipeline_run(Rule& r) {
  r.words({"pipeline", "run"}).project();
  const Json& args = r.args();
  // A present "images" must be an array, and each string is checked for traversal and sent as its
  // own "--image". An empty array adds no option.
  if (args.contains("images")) {
    const Json& images = args["images"];
    if (!images.is_array()) r.refuse("images must be an array of paths");
    for (const Json& image : images) {
      if (!image.is_string()) r.refuse("each image path must be a string");
      r.check(reject_path_traversal(image.get<std::string>()));
      r.option("--image", image.get<std::string>());
    }
  }
  r.flag("--from-intake", r.on("fromIntake"));
  // When "shas" is present, the single sha and sourceSha keys are ignored even if they are set.
  if (args.contains("shas")) {
    const Json& shas = args["shas"];
    if (!shas.is_array()) r.refuse("shas must be an array of sha256 hex");
    for (const Json& sha : shas) {
      if (!sha.is_string()) r.refuse("each sha must be a string");
      // validate_sha256_hex checks a trimmed copy, and the string as given in the request is the
      // one appended.
      r.check(validate_sha256_hex(sha.get<std::string>()));
      r.option("--sha", sha.get<std::string>());
    }
  } else if (auto sha = r.str({"sha", "sourceSha"})) {
    r.check(validate_sha256_hex(*sha));
    r.option("--sha", std::move(*sha));
  }
  if (auto stages = r.str({"stages"})) r.option("--stages", std::move(*stages));
  add_job_id(r, r.str({"jobId", "job_id"}));
  // Either spelling of the switch turns --with-match on.
  r.flag("--with-match", r.on("withMatch") || r.on("with_match")).flag("--json");
}

void pipeline_status(Rule& r) {
  r.words({"pipeline", "status"}).project();
  add_job_id(r, r.str({"jobId", "job_id"}));
  r.flag("--json");
}

void pipeline_retry(Rule& r) {
  r.words({"pipeline", "retry"}).project();
  add_job_id(r, r.required_str({"jobId", "job_id"}, "jobId required"));
  if (auto stage = r.str({"stage"})) {
    // The stage must be in the pipeline-stage vocabulary. The message lists the expected names.
    if (!v::contains(v::kPipelineStages, *stage))
      r.refuse("invalid pipeline stage: " + *stage + " (expected extract|structure|index)");
    r.option("--stage", std::move(*stage));
  }
  r.flag("--json");
}

void pipeline_match(Rule& r) {
  r.words({"pipeline", "match"}).project();
  std::string sha = r.required_str({"sha", "sourceSha"}, "sha required");
  r.check(validate_sha256_hex(sha));
  r.option("--sha", std::move(sha)).flag("--json");
}

void tint_annotate(Rule& r) {
  // An absent mode defaults to "mock". Any mode outside the vocabulary gets the fixed "mock or
  // live" message.
  std::string mode = r.str({"mode"}).value_or("mock");
  if (!v::contains(v::kTintModes, mode)) r.refuse("mode must be mock or live");
  r.words({"tint", "annotate"}).option("--mode", std::move(mode)).flag("--json");
  // A file takes precedence: when given, text is not read even if present.
  if (auto file = r.str({"file"})) {
    r.option("--file", r.checked(validate_file_path(*file, false)));
    return;
  }
  std::string text = r.required_str({"text"}, "text or file required");
  // The limit counts bytes. The text is a positional after "--", so text beginning with "-" cannot
  // be read as an option.
  if (text.size() > 50000) r.refuse("text too long (max 50000 chars)");
  r.positional(std::move(text));
}

void ai_pack(Rule& r) {
  r.words({"ai", "pack"}).project();
  if (auto out = r.str({"outPath", "out"})) {
    // Without an output path, the result goes to standard output instead.
    r.option("--out", r.checked(validate_file_path(*out, false)));
  } else {
    r.flag("--stdout");
  }
}

void support_pack(Rule& r) {
  r.words({"support", "pack"});
  if (auto via = r.str({"via"})) {
    if (via->size() > 200) r.refuse("via too long");
    r.option("--via", std::move(*via));
  }
  // Only a JSON boolean chooses one of the two flags. Absent or any other type adds neither.
  if (const Json& ok = json::member(r.args(), "engineOk"); ok.is_boolean())
    r.flag(ok.get<bool>() ? "--engine-ok" : "--no-engine-ok");
  if (auto note = r.str({"note"})) {
    if (note->size() > 2000) r.refuse("note too long (max 2000 chars)");
    r.option("--note", std::move(*note));
  }
}

void vault_view(Rule& r) {
  r.words({"vault", "view"}).project();
  // The tier is passed as given, without the vocabulary check that intake_add applies.
  if (auto tier = r.str({"tier"})) r.option("--tier", std::move(*tier));
}

void vault_secret_registry(Rule& r) { r.words({"vault", "secret", "registry", "list"}).project(); }

// A secret may not span lines: the engine reads each from one line of its input.
void require_passphrase(Rule& r) {
  // This reads the passphrase that build_argv stored from args before the rule ran.
  const auto& passphrase = r.built().passphrase;
  if (!passphrase) r.refuse("passphrase required in args (sent via stdin, never argv)");
  if (!single_line(*passphrase)) r.refuse("passphrase must be a single line");
  // Without this call, finish would drop the passphrase and the engine would get empty input.
  r.keep_passphrase();
}

void vault_secret_add(Rule& r) {
  r.words({"vault", "secret", "add"}).project();
  r.option("--person", r.required_str({"person"}, "person required"));
  r.option("--kind", r.required_str({"kind"}, "kind required"));
  std::string value = r.required_str({"value"}, "value required");
  // The value must be one line, like the passphrase, because it travels on standard input.
  if (!single_line(value)) r.refuse("value must be a single line");
  // Put on the redact list for the reply and held as secret_value, which makes build_argv refuse
  // if the same string appears as any argv element.
  r.redact(value);
  r.secret_value(std::move(value));
  require_passphrase(r);
}

void vault_secret_reveal(Rule& r) {
  r.words({"vault", "secret", "reveal"}).project();
  std::string id = r.required_str({"secretId", "secret_id"}, "secretId required");
  // Only ".." and "/" are refused. The id goes after "--" as a positional.
  if (contains(id, "..") || contains(id, "/")) r.refuse("invalid secretId");
  r.positional(std::move(id));
  require_passphrase(r);
}

void audit_verify(Rule& r) { r.words({"audit", "verify"}).project(); }

// The engine refuses the demonstration unless it is told to approve on its
// own; the desktop never tells it, which keeps the human gate.
void wire_demo(Rule& r) {
  // A missing or invalid project falls back to kDemoProjectId without any refusal.
  auto pid = project_id_from(r.request());
  r.words({"wire", "demo"}).option("--project", pid ? std::move(*pid) : std::string(kDemoProjectId));
  r.flag("--json").flag("--reset", r.on("reset"));
}

constexpr std::array<CommandRule, 44> kRules = {{
    {"project.new", Gate::kNever, project_new},
    {"project.list", Gate::kNever, project_list},
    {"intake.add", Gate::kNever, intake_add},
    {"intake.list", Gate::kNever, intake_list},
    {"intake.read", Gate::kNever, intake_read},
    {"truth.import", Gate::kNever, truth_import},
    {"truth.propose", Gate::kNever, truth_propose},
    {"truth.propose-candidate", Gate::kNever, truth_propose_candidate},
    {"truth.propose-person", Gate::kNever, truth_propose_person},
    {"truth.packets", Gate::kNever, truth_packets},
    {"truth.packet", Gate::kNever, truth_packet},
    {"truth.review", Gate::kNever, truth_review},
    {"truth.approve", Gate::kAlways, truth_approve},
    {"truth.reject", Gate::kNever, truth_reject},
    {"truth.audit-exhibits", Gate::kNever, truth_audit_exhibits},
    {"share.build", Gate::kNever, share_build},
    {"share.deploy", Gate::kUnlessDryRun, share_deploy},
    {"share.accessPlan", Gate::kWhenApply, share_access_plan},
    {"share.accessStatus", Gate::kNever, share_access_status},
    {"share.cfCheck", Gate::kNever, share_cf_check},
    {"playbook.plan", Gate::kNever, playbook_plan},
    {"playbook.run", Gate::kNever, playbook_run},
    {"find.plan", Gate::kNever, find_plan},
    {"find.open", Gate::kNever, find_open},
    {"citizenship.checklist", Gate::kNever, citizenship_checklist},
    {"citizenship.pathways", Gate::kNever, citizenship_pathways},
    {"citizenship.auth_regimes", Gate::kNever, citizenship_auth_regimes},
    {"citizenship.status", Gate::kNever, citizenship_status},
    {"portal.run", Gate::kWhenLive, portal_run},
    {"htr.submit", Gate::kNever, htr_submit},
    {"kg.provisional", Gate::kNever, kg_provisional},
    {"pipeline.run", Gate::kNever, pipeline_run},
    {"pipeline.status", Gate::kNever, pipeline_status},
    {"pipeline.retry", Gate::kNever, pipeline_retry},
    {"pipeline.match", Gate::kNever, pipeline_match},
    {"tint.annotate", Gate::kNever, tint_annotate},
    {"ai.pack", Gate::kNever, ai_pack},
    {"support.pack", Gate::kNever, support_pack},
    {"vault.view", Gate::kNever, vault_view},
    {"vault.secret.registry", Gate::kNever, vault_secret_registry},
    {"vault.secret.add", Gate::kNever, vault_secret_add},
    {"vault.secret.reveal", Gate::kAlways, vault_secret_reveal},
    {"audit.verify", Gate::kNever, audit_verify},
    {"wire.demo", Gate::kAlways, wire_demo},
}};

}  // namespace

// A view of the static constexpr array, valid for the whole run of the program.
std::span<const CommandRule> command_rules() { return kRules; }

}  // namespace mirn::desktop
