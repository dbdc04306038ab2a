// The privacy scrub: turns the approved tree's text into the GEDCOM text that
// the family site publishes. It works on lines by their level and tag, never
// on a tree model, so that no line, however malformed, escapes its rules.
// Tags compare without regard to case, as readers compare them.
//
// Both modes clean notes, leave out notes marked "Do not publish", remove
// private file paths and mask full identity numbers (social security
// numbers to their last four digits, codice fiscale codes whole), in the
// reading of reading.h; a number split across a line and its CONC or CONT
// lines is masked as readers would join it. "public" also hides living
// people: a living person keeps only the placeholder name and what links
// and dates the tree, the submitter keeps no name or way to reach them,
// and any other line that names a living person is left out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/regex.h"
#include "share/reading.h"

namespace mirn::share {

// Birth years at or above it count as living: the local calendar year, read
// once per process, minus 100.
int LIVING_BIRTH_YEAR_CUTOFF();

// A full social security number, touching no ASCII letter or digit: the
// scan's row for the site's files other than its GEDCOM.
const Regex& SSN_FULL_RE();
// Private file paths (Windows forms too) and research-folder names.
const Regex& PATH_RE();
// Words that mark a line as being about DNA test data.
const Regex& DNA_RE();

// The text with every full number that find_identity_numbers() finds as
// "XXX-XX-" and its last four digits.
std::string mask_ssn(std::string_view text);
// mask_ssn, and every codice fiscale as "[codice fiscale redacted]".
std::string mask_identity_numbers(std::string_view text);

struct Export {
  std::string body;                 // ends with a newline
  std::vector<std::string> living;  // person xrefs with their "@" signs, in file order
};

// The scrubbed text of a tree; text that is not UTF-8 is read with U+FFFD.
// mode "public" hides living people; any other value is the family mode.
// InvalidValueError for a text the scrub cannot read (unreadable_tree()).
Export export_gedcom_text(std::string_view text, std::string_view mode);

// The steps of the export, over the lines of one part of the text.
struct Rewritten {
  std::vector<std::string> lines;
  std::vector<std::string> living;
};
Rewritten rewrite_gedcom(const std::vector<std::string_view>& lines, std::string_view mode);
// `living_names`, given in public mode only, are the name parts of the
// living people and the submitter: a line that holds one is left out.
std::vector<std::string> scrub_header(const std::vector<std::string_view>& lines,
                                      const LivingNames* living_names = nullptr);
std::vector<std::string> redact_block(const std::vector<std::string_view>& lines, std::string_view mode, bool living,
                                      const LivingNames* living_names = nullptr);
bool is_living(const std::vector<std::string_view>& lines, int cutoff = LIVING_BIRTH_YEAR_CUTOFF());
// The cleaned note line, or "" when it is to be dropped (a kept line is never empty).
std::string scrub_note_line(std::string_view line);
// The first year from 1600 to 2099 anywhere in the text, 0 when none.
int parse_year(std::string_view text);
// A stub family for a tree of people without any family, which the viewer refuses.
std::string ensure_chart_families(std::string text);

// Masks, in place, what a reader would see once it joins each line with
// the CONC and CONT lines after it: a number that crosses lines has its
// first five digits (a codice fiscale: all its characters) turned to "X".
void mask_across_continuations(std::vector<std::string>& lines);

}  // namespace mirn::share
