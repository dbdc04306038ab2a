// Safe extraction of a bundle's archive into a folder that nobody else
// uses yet. The archive is tar, plain or with gzip, bzip2 or xz; names are
// normalised ("./", "." components, repeated "/") before any rule applies.
//
// Refused, stopping the extraction ("refused bundle member {name}: why"):
// absolute names, ".." components, devices, FIFOs, sockets, sparse and
// other special members (a header type other than regular file, folder and
// link, such as contiguous '7' files, even where the library reads them as
// regular files), a path through an extracted symbolic link, a type
// clash with an earlier member of the same name (a later regular file
// replaces an earlier one), a symbolic link whose target is absolute or
// leaves the project (chains included), a hard link that is not to an
// earlier regular member (it is extracted as a copy). Only the members of
// the first member's top folder are taken; the others are skipped.
// Files lose set-id, sticky and group or other write bits and always get
// owner read and write; folders get default permissions; owners are not
// restored. Every file system call goes through descriptors opened without
// following links.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace mirn::concierge {

// Hands out the archive's bytes piece by piece; an empty piece ends it.
using Pull = std::function<std::string_view()>;

struct ExtractResult {
  std::string top;  // the archive's top folder
};

// What the extracted members may take in all: every member counts its
// header block (512 bytes) and its content, a hard link's copy included.
struct ExpansionBound {
  std::uint64_t bytes = UINT64_MAX;
  std::string what;  // the bound as the refusal names it: "100 times its size"
};

// Extracts into <parent_fd>/<project_id>, which must not exist; an empty
// project_id takes the archive's top folder, which must then be a valid
// project identifier (checked by the caller through validate_id).
// BundleImportError "empty bundle tar"; BundleExtractError for an unreadable
// archive, a refused member, or "refused bundle: it expands past {what}
// ({bytes} bytes)".
ExtractResult extract_bundle_tar(const Pull& pull, int parent_fd, const std::string& project_id,
                                 const std::function<void(const std::string& id)>& validate_id = {},
                                 const ExpansionBound& bound = {});

}  // namespace mirn::concierge
