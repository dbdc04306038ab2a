// The engine request that the interface sends and the reply envelope that
// always comes back: whatever happens after a request has been read is
// reported inside a MirnResponse, never as a failed call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "ipc/expected.h"

namespace mirn::desktop {

struct MirnRequest {
  std::string cmd;
  std::optional<std::string> project_id;
  Json args = Json::object();
  std::optional<std::string> vault_root;
};

// Reads a request in its object or array form; the error is the text the
// command bridge answers with.
Expected<MirnRequest> read_request(const Json& value);

enum class ErrorCode {
  kUnknownCmd,
  kValidation,
  kPathTraversal,
  kConfirmRequired,
  kBinaryResolve,
  kSpawn,
  kWait,
  kMirnExit,
  kTaskJoin,
};

std::string_view code_name(ErrorCode code);
// The code of a command table refusal, by its words.
ErrorCode refusal_code(std::string_view message);

struct MirnError {
  ErrorCode code;
  std::string message;
  std::optional<std::string> stderr_text;  // MIRN_EXIT only
};

struct MirnMeta {
  std::vector<std::string> argv;  // masked
  std::int32_t exit_code = -1;
  std::uint64_t duration_ms = 0;
};

struct MirnResponse {
  bool ok = false;
  Json data;  // meaningful only when ok
  std::optional<MirnError> error;
  MirnMeta meta;
};

MirnResponse succeed(Json data, MirnMeta meta);
MirnResponse fail(ErrorCode code, std::string message, MirnMeta meta);
// The reply for an engine that ended unsuccessfully.
MirnResponse fail_with_stderr(std::string message, std::optional<std::string> stderr_text, MirnMeta meta);

// The envelope as JSON: members in their fixed order, the objects inside
// data re-keyed in ascending byte order at every depth.
Json to_json(MirnResponse response);

// A copy of value whose objects hold their members in ascending byte order.
Json sorted_keys(Json value);

}  // namespace mirn::desktop
