// The model's own file writer. It checks only that every line stays one
// line; standing to write the approved tree is the guarded writer's concern,
// which is why this header is not part of the package's public interface.
#pragma once

#include <filesystem>

#include "common/fs.h"
#include "truth/gedcom.h"

namespace mirn::truth {

// InvalidValueError for a line that would not read back as itself: a tag
// other than one or more of [A-Za-z0-9_], or a line break in an identifier
// or a value (which would add lines, even records, to the file).
void require_writable(const GedcomDocument& document);

// require_writable, then format_gedcom of the document replaces the file
// atomically (UTF-8, LF line ends, no byte-order mark).
void _write_gedcom_raw(fs::Env& env, const std::filesystem::path& path, const GedcomDocument& document);

}  // namespace mirn::truth
