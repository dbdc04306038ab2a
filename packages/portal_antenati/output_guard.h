// Where a portal run may write: a folder of the project on the local disk,
// never a remote address, a CDN or cloud storage host, or a place a link
// leads out to.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/errors.h"
#include "common/project.h"

namespace mirn::portal {

// An output folder that is remote or outside the project.
class RemoteOutputError : public InvalidValueError {
 public:
  using InvalidValueError::InvalidValueError;
};

// The checks on the folder text alone, before the project is looked at.
void check_output_text(std::string_view folder);

// The absolute resolved folder, the project folder itself or inside it;
// RemoteOutputError otherwise, NotFoundError for a missing project.
std::filesystem::path validate_local_output_dir(const Project& project, std::string_view folder);

}  // namespace mirn::portal
