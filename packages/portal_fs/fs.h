// The FamilySearch adapter: one task of portal "fs" becomes one candidate
// packet in the evidence inbox. Cassette mode picks a synthetic hit; live
// mode asks a client whose only implementation answers from the same file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json.h"
#include "common/project.h"
#include "playbook/tasks.h"

namespace mirn::portal {

inline constexpr std::string_view FS_PACKAGE = "portal_fs";
inline constexpr std::string_view FS_ENV_LIVE = "MIRN_FS_LIVE";
// The setting that overrides the compatibility-review address.
inline constexpr std::string_view FS_ENV_COMPAT_REVIEW_URL = "MIRN_FS_COMPAT_REVIEW_URL";
inline constexpr std::string_view FS_DEFAULT_COMPAT_REVIEW_URL =
    "https://www.familysearch.org/developers/docs/guides/compatibility";

std::string compat_review_url();

// The hits of a fixture file (the package's when no path is given);
// InvalidValueError "synthetic FS hits missing or empty" (with `missing`).
std::vector<Json> load_hits(fs::Env& env, const std::filesystem::path& path, std::string_view missing);
std::vector<Json> load_synthetic_hits(fs::Env& env, const std::optional<std::filesystem::path>& path = std::nullopt);

// The first hit whose name holds the query's name or whose place holds the
// first comma part of the query's place, in file order; else the first.
const Json& choose_hit(const Json& query, const std::vector<Json>& hits);

struct FSRecordHit {
  std::string person_id;
  std::string name;
  std::string place;
  Json birth_year;  // a whole number or null
  std::string ark;
  std::string collection;
  std::string record_type;
  std::string mode;  // live_stub or live_blocked
};

class FamilySearchClient {
 public:
  virtual ~FamilySearchClient() = default;
  // One portal request; the caller charges the budget first.
  virtual FSRecordHit search_person(const Json& query) = 0;
};

// Answers from the fixture and never touches the network; MIRN_FS_LIVE only
// changes the reported mode.
class LiveStubFamilySearchClient final : public FamilySearchClient {
 public:
  explicit LiveStubFamilySearchClient(fs::Env& env) : env_(&env) {}
  FSRecordHit search_person(const Json& query) override;

 private:
  fs::Env* env_;
};

// Validated; dated by the project's clock.
Json build_evidence_packet(const Project& project, const std::string& task_id, const Json& query,
                           const std::vector<std::string>& person_refs, const Json& hit,
                           const std::optional<std::string>& packet_id = std::nullopt,
                           std::string_view mode = "cassette");

// A task, a task.json object, or the path of a task file.
using TaskInput = std::variant<playbook::Task, Json, std::filesystem::path>;

// The result object of a cassette or live run; the packet is stored in the
// evidence inbox. BudgetExceededError before anything is written.
Json run_task(const Project& project, const TaskInput& task, std::string_view mode = "cassette",
              FamilySearchClient* client = nullptr);

}  // namespace mirn::portal
