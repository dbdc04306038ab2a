// Cassette runs: one synthetic candidate packet per task, for practice with
// the human gate. Nothing here calls a portal or touches the tree.
#include <charconv>
#include <cstdio>

#include "common/clock.h"
#include "common/ids.h"
#include "playbook/tasks.h"
#include "truth/packets.h"

namespace mirn::playbook {
namespace {

// A JSON integer is taken as is. A string is taken only when it is all decimal digits: "1890"
// gives 1890, while "18x0", "-5", "" and every non-string, non-integer value give nullopt.
std::optional<long long> query_year(const Json& value) {
  if (value.is_number_integer()) return value.get<long long>();
  if (!value.is_string()) return std::nullopt;
  const std::string& s = value.get_ref<const std::string&>();
  long long year = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), year);
  // The empty check guards front(). A leading minus is refused even though from_chars would parse
  // it. Trailing text such as "1890a" leaves end short of the string's end, and an overflowing
  // value sets ec.
  if (s.empty() || s.front() == '-' || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return year;
}

// Source kind written into the packet. Any portal not named here, ancestry for one, gets "url".
std::string source_kind(std::string_view portal) {
  if (portal == "fs") return "ark";
  if (portal == "antenati") return "iiif";
  if (portal == "htr") return "paper";
  return "url";
}

// Fact tag for the synthetic claim: RESI for ancestry, EVEN for htr, and BIRT for every other
// portal, fs and antenati included.
std::string claim_fact(std::string_view portal) {
  if (portal == "ancestry") return "RESI";
  if (portal == "htr") return "EVEN";
  return "BIRT";
}

}  // namespace

// Builds one CANDIDATE packet from the task's query alone and returns whatever path
// truth::accept_evidence_packet gives back for it. The project must already exist. Every field of
// the query is optional.
std::filesystem::path write_cassette_packet(const Project& project, const Task& task) {
  project.require_exists();
  const std::string packet_id = ids::short_id("ep_cass_", 10);
  std::string place;
  Json links = Json::array();
  std::optional<long long> year;
  if (task.query.is_object()) {
    // "place" wins over "place_hint". A non-string value in either is ignored, which leaves place
    // empty.
    const Json& place_value = json::member(task.query, "place");
    const Json& hint_value = json::member(task.query, "place_hint");
    if (place_value.is_string()) {
      place = place_value.get<std::string>();
    } else if (hint_value.is_string()) {
      place = hint_value.get<std::string>();
    }
    // open_urls is copied only when it is an array. Anything else leaves links empty, and that
    // also makes find_layer false below.
    if (const Json& urls = json::member(task.query, "open_urls"); urls.is_array()) links = urls;
    year = query_year(json::member(task.query, "birth_year"));
  }

  std::string date;
  // A year of 0 gives no date but still counts as a year for the note. %04lld pads short years:
  // 987 becomes "0987", while 1890 stays "1890".
  if (year && *year != 0) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04lld", *year);
    date = buf;
  } else if (task.portal == "fs") {
    date = "1920-03-12";  // a fixed practice date
  }
  // The practice note is chosen when there is a place or any parsed year. A missing place shows as
  // "?" and a missing year as nothing, so Roma with no year reads "Roma  before", with two spaces.
  const std::string note = !place.empty() || year
                               ? "cassette practice — open browser URLs in query.open_urls; verify act for " +
                                     (place.empty() ? std::string("?") : place) + " " +
                                     (year ? std::to_string(*year) : std::string()) + " before Approve"
                               : "cassette stub for " + task.task_id;
  const bool find_layer = !links.empty();
  Json packet{
      {"packet_id", packet_id},
      {"portal", task.portal},
      {"person_refs", task.person_refs},
      {"claim", Json{{"fact", claim_fact(task.portal)}, {"date", date}, {"place", place}, {"note", note}}},
      {"status", "CANDIDATE"},
      {"source", Json{{"kind", source_kind(task.portal)},
                      {"ref", "cassette://" + task.portal + "/" + task.task_id},
                      {"retrieved", clock::local_date(project.clock().now())},
                      {"local_path", ""}}},
      {"added_by", "agent"},
      {"merge", truth::MERGE_ALLOWED},
      {"task_id", task.task_id},
      {"budget", task.budget.to_json()},
      {"cassette", true},
      {"open_urls", std::move(links)},
      {"doctrine", Json{{"antenati_local_only", task.portal == "antenati"},
                        {"no_ancestry_train", task.portal == "ancestry"},
                        {"no_llm_nas", task.portal == "htr"},
                        {"find_layer", find_layer}}},
  };
  return truth::accept_evidence_packet(project, std::move(packet));
}

std::vector<CassetteResult> run_cassettes(const Project& project, const std::optional<std::vector<Task>>& tasks) {
  // An engaged but empty vector counts as given: it runs no tasks rather than planning new ones.
  const std::vector<Task> run = tasks ? *tasks : plan_tasks(project);
  TaskFiles files(project, run);
  std::vector<CassetteResult> results;
  std::vector<fs::Undo> packets;
  results.reserve(run.size());
  for (const Task& task : run) {
    results.push_back(CassetteResult{task.task_id, task.portal, write_cassette_packet(project, task)});
    // Each written packet path gets its own Undo guard, held until the task files are committed.
    packets.emplace_back(project.env(), results.back().packet_path, std::nullopt);
  }
  // The task files are committed only after every packet has been written. The guards are released
  // only after commit returns, so a throw from commit still finds them held. The CassetteRun test
  // checks that a failure at any write leaves the earlier files as they were.
  files.commit();
  for (fs::Undo& undo : packets) undo.release();
  return results;
}

}  // namespace mirn::playbook
