// Events the shell sends to the page, built as JSON by the one writer and
// handed to the page as a value: never joined into script text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace mirn::desktop::shell {

inline constexpr std::string_view kDragDropEvent = "mirn://drag-drop";

// {type: over|leave|drop, paths, skipped}: the local paths of file URIs;
// a name that is not valid UTF-8 cannot reach the page intact and is counted
// in skipped instead. Other URIs are ignored.
Json drag_drop_payload(std::string_view type, const std::vector<std::string>& uris);

// The function body that delivers one event; the page receives the event
// name and the payload's JSON text as arguments `name` and `payload`.
inline constexpr std::string_view kEmitFunction =
    "const ipc = window.__MIRN_IPC__; if (ipc) ipc._emit(name, JSON.parse(payload));";

}  // namespace mirn::desktop::shell
