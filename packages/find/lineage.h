// The lineage sketch: a deterministic SVG of the find plan's subjects, one
// box per person stacked top to bottom. A sketch of research subjects, never
// a view of the approved tree; the share site copies it as tree/lineage.svg.
#pragma once

#include <filesystem>
#include <string>

#include "common/fs.h"

namespace mirn::find {

struct FindPlan;

std::string render_lineage_svg(const FindPlan& plan);
// Creates the parent folder when missing; the file is written whole.
std::filesystem::path write_lineage_svg(fs::Env& env, const std::filesystem::path& path, const FindPlan& plan);

}  // namespace mirn::find
