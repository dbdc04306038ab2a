// Duplicate blobs in a project's raw/ folder, found and optionally linked
// copy-on-write by the external program fclones when it is installed. The
// engine itself never deletes, moves or writes anything in raw/.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/process.h"
#include "common/project.h"

namespace mirn::vault {

inline constexpr double FCLONES_TIMEOUT_SECONDS = 120;
inline constexpr std::size_t GROUPS_MAX_CHARS = 4000;

// The arguments as given, or InvalidValueError for the first one that could
// make fclones delete or remove files.
std::vector<std::string> build_fclones_argv(const std::vector<std::string>& argv);

// How fclones is found and run; tests replace both.
struct Fclones {
  std::function<bool()> on_path = [] { return process::which("fclones").has_value(); };
  std::function<process::Result(const process::Options&)> run = process::run;
};

// The report always begins with ok, project_id and apply_reflink; a missing
// raw/ folder, a time-out and a failing run make ok false.
Json hygiene_report(const Project& project, bool apply_reflink = false, const Fclones& fclones = {});

}  // namespace mirn::vault
