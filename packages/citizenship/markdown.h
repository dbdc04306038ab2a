// CITIZENSHIP.md, the checklist a family works through, and the buyer
// glossary of words the family site and the research interface show.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace mirn::citizenship {

// The markdown of a plan. Never fails, also on a plan edited by hand: a
// missing or null field shows as the empty text (or its fallback), other
// values as their text form, and list entries that are not objects are
// passed over.
std::string render_citizenship_markdown(const Json& plan);

struct GlossaryTerm {
  std::string term_en;
  std::string term_it;
  std::string plain;
  std::string see_also;  // the guides address and the term's path
};

// The fifteen terms in order, links from the guides address (MIRN_GUIDE_BASE).
std::vector<GlossaryTerm> buyer_glossary();
// The glossary table; limit keeps only the first terms (0: the table head and
// the closing line alone).
std::string glossary_markdown(std::optional<std::size_t> limit = std::nullopt);

}  // namespace mirn::citizenship
