/*
 * Refuses any document whose tag, identifier or value would not come back as the same single line
 * when read again, and only then replaces the file with the formatted text.
 */
#include "truth/gedcom_raw.h"

#include <algorithm>

#include "common/errors.h"
#include "common/fs.h"
#include "common/literal.h"
#include "common/text.h"

namespace mirn::truth {
namespace {

// An empty tag fails, as does any character outside the tag set.
bool is_tag(std::string_view tag) { return !tag.empty() && std::all_of(tag.begin(), tag.end(), is_tag_char); }

void require_line_writable(const GedcomLine& line) {
  if (!is_tag(line.tag())) throw InvalidValueError("invalid GEDCOM tag: " + literal(line.tag()));
  if (text::has_line_boundary(line.xref()))
    throw InvalidValueError("GEDCOM identifier holds a line break: " + literal(line.xref()));
  if (text::has_line_boundary(line.value())) {
    throw InvalidValueError("GEDCOM value of " + std::string(line.tag()) +
                            " holds a line break: " + literal(line.value()));
  }
}

}  // namespace

void require_writable(const GedcomDocument& document) { for_each_line(document, require_line_writable); }

// Every line is checked before anything is written, so a refused document leaves the file as it
// was.
void _write_gedcom_raw(fs::Env& env, const std::filesystem::path& path, const GedcomDocument& document) {
  require_writable(document);
  env.write_atomic(path, format_gedcom(document));
}

}  // namespace mirn::truth
