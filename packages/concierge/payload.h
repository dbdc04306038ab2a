// The payload of a bundle: a pax tar archive of a project folder, streamed
// to a sink. Entries come from lstat (type, permissions, size, modification
// time, owner and group ids and names; no ACLs, flags or extended
// attributes), in path order compared component by component, each named
// "<project id>/<relative path>". Symbolic links, FIFOs, sockets and
// devices are skipped, so that every bundle imports. A rendered RETENTION.md
// comes last.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace mirn::concierge {

using Sink = std::function<void(std::string_view bytes)>;

struct PayloadSpec {
  std::string project_id;
  std::filesystem::path project;  // the project folder
  std::string retention_md;
  std::time_t packed_at = 0;  // modification time of RETENTION.md
};

// Throws IoError for unreadable files and "file changed while packing: {path}"
// for a file whose size changes while it is read.
void write_project_tar(const PayloadSpec& spec, const Sink& sink);

}  // namespace mirn::concierge
