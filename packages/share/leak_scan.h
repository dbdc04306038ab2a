// The leak scan: the last look at a built site before it may become the
// project's site or be uploaded. It reads every text file below a folder
// and refuses private paths, DNA vendor names, research breadcrumbs, full
// identity numbers and the project's secret identifiers. The site's GEDCOM
// files are read as their readers read them: each line with the CONC and
// CONT lines joined to it, in the reading of reading.h (dashes, spaces,
// invisible characters and letter case folded), so that a number or an id
// split, respaced or glued to letters is seen all the same.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs.h"
#include "common/regex.h"

namespace mirn::share {

struct ForbiddenRow {
  const Regex& (*pattern)();
  std::string_view label;
};

// The rows in the order they are tested on each line.
std::span<const ForbiddenRow> ASSERT_FORBIDDEN();

// The suffixes of the files the scan reads (compared in lower case).
bool is_scanned_name(std::string_view file_name);

// At most this many hits are reported.
inline constexpr std::size_t kMaxLeakHits = 12;

// Nothing when the folder is clean. InvalidValueError "share dist not found:
// <dir>" when it is no folder; RuntimeError "Share dist privacy assert
// FAILED — build blocked:" with one indented hit per line otherwise; IoError
// for a scanned file that cannot be read.
void assert_dist_clean(fs::Env& env, const fs::Path& dist_dir,
                       const std::vector<std::string>& registry_secret_ids = {});

}  // namespace mirn::share
