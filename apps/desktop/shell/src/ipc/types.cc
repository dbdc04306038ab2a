/*
 * Reads a MirnRequest out of parsed JSON and turns a MirnResponse back into the JSON reply.
 * read_request has read_record match an object or positional array against kRequestFields and then
 * converts each returned slot in turn. succeed, fail and fail_with_stderr fill the envelope, and
 * refusal_code maps a refusal's words to a code. to_json writes ok, then data or error, then meta,
 * passing data through sorted_keys so objects at every depth are re-keyed.
 */
#include "ipc/types.h"

#include <algorithm>
#include <array>

#include "ipc/record.h"

namespace mirn::desktop {
namespace {

// This order is both the positional order of the array form and the slot index used below: 0 cmd
// (required), 1 projectId, 2 args, 3 vaultRoot. Reordering the entries changes both.
constexpr std::array<FieldSpec, 4> kRequestFields = {{
    {"cmd", true},
    {"projectId", false},
    {"args", false},
    {"vaultRoot", false},
}};

}  // namespace

Expected<MirnRequest> read_request(const Json& value) {
  auto fields = read_record(value, "MirnRequest", kRequestFields);
  if (!fields) return unexpected(fields.error());
  MirnRequest request;
  // Slot 0 is dereferenced unchecked because read_record refuses a request lacking the required
  // cmd, as the "missing field `cmd`" test shows.
  auto cmd = read_string(*(*fields)[0]);
  if (!cmd) return unexpected(cmd.error());
  request.cmd = std::move(*cmd);
  auto project = read_optional_string((*fields)[1]);
  if (!project) return unexpected(project.error());
  request.project_id = std::move(*project);
  // A null slot means args was absent and keeps its default empty object. An explicit JSON null
  // reaches read_map and is refused there.
  if (const Json* args = (*fields)[2]) {
    auto map = read_map(*args);
    if (!map) return unexpected(map.error());
    request.args = std::move(*map);
  }
  auto root = read_optional_string((*fields)[3]);
  if (!root) return unexpected(root.error());
  request.vault_root = std::move(*root);
  return request;
}

std::string_view code_name(ErrorCode code) {
  switch (code) {
    case ErrorCode::kUnknownCmd:
      return "UNKNOWN_CMD";
    case ErrorCode::kValidation:
      return "VALIDATION";
    case ErrorCode::kPathTraversal:
      return "PATH_TRAVERSAL";
    case ErrorCode::kConfirmRequired:
      return "CONFIRM_REQUIRED";
    case ErrorCode::kBinaryResolve:
      return "BINARY_RESOLVE";
    case ErrorCode::kSpawn:
      return "SPAWN";
    case ErrorCode::kWait:
      return "WAIT";
    case ErrorCode::kMirnExit:
      return "MIRN_EXIT";
    case ErrorCode::kTaskJoin:
      return "TASK_JOIN";
  }
  // Reached only for a value outside the listed enumerators.
  return "TASK_JOIN";
}

// "unknown command" is tested first, so a message with both phrases maps to UNKNOWN_CMD. Matching
// is case-sensitive, so "Traversal" falls to VALIDATION.
ErrorCode refusal_code(std::string_view message) {
  if (message.find("unknown command") != std::string_view::npos) return ErrorCode::kUnknownCmd;
  if (message.find("traversal") != std::string_view::npos) return ErrorCode::kPathTraversal;
  return ErrorCode::kValidation;
}

MirnResponse succeed(Json data, MirnMeta meta) {
  return MirnResponse{.ok = true, .data = std::move(data), .error = std::nullopt, .meta = std::move(meta)};
}

MirnResponse fail(ErrorCode code, std::string message, MirnMeta meta) {
  return MirnResponse{.ok = false,
                      .data = nullptr,
                      .error = MirnError{code, std::move(message), std::nullopt},
                      .meta = std::move(meta)};
}

MirnResponse fail_with_stderr(std::string message, std::optional<std::string> stderr_text, MirnMeta meta) {
  return MirnResponse{.ok = false,
                      .data = nullptr,
                      .error = MirnError{ErrorCode::kMirnExit, std::move(message), std::move(stderr_text)},
                      .meta = std::move(meta)};
}

// Arrays keep their element order and only have their elements recursed into.
Json sorted_keys(Json value) {
  if (value.is_array()) {
    for (Json& element : value) element = sorted_keys(std::move(element));
    return value;
  }
  if (!value.is_object()) return value;
  using Member = Json::object_t::value_type;
  auto& members = value.get_ref<Json::object_t&>();
  // Sorting pointers leaves the members in place until each is moved once into the sorted object.
  std::vector<Member*> order;
  order.reserve(members.size());
  for (Member& member : members) order.push_back(&member);
  std::sort(order.begin(), order.end(), [](const Member* a, const Member* b) { return a->first < b->first; });
  // The keys are unique already: append without the map's linear search.
  Json::object_t sorted;
  sorted.reserve(order.size());
  for (Member* member : order) sorted.emplace_back(member->first, sorted_keys(std::move(member->second)));
  // A new object receives the sorted members wholesale, replacing the input's order.
  Json out = Json::object();
  out.get_ref<Json::object_t&>() = std::move(sorted);
  return out;
}

// An ok reply always carries data, even when it is null. A failed reply without an error holds
// only ok and meta, and meta is written for every reply.
Json to_json(MirnResponse response) {
  Json out = Json::object();
  out["ok"] = response.ok;
  if (response.ok) {
    out["data"] = sorted_keys(std::move(response.data));
  } else if (response.error) {
    Json error = Json::object();
    error["code"] = code_name(response.error->code);
    error["message"] = std::move(response.error->message);
    if (response.error->stderr_text) error["stderr"] = std::move(*response.error->stderr_text);
    out["error"] = std::move(error);
  }
  Json meta = Json::object();
  meta["argv"] = std::move(response.meta.argv);
  meta["exitCode"] = response.meta.exit_code;
  meta["durationMs"] = response.meta.duration_ms;
  out["meta"] = std::move(meta);
  return out;
}

}  // namespace mirn::desktop
