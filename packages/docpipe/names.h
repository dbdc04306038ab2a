// Italian names reduced to the form the matcher and the knowledge graph
// compare: ASCII lower-case words without accents, punctuation or particles.
#pragma once

#include <string>
#include <string_view>

namespace mirn::docpipe {

// "Maria /Rossi/ della Valle" gives "maria rossi valle", "Nicolò Di Bartolo"
// gives "nicolo bartolo", "FIGLIA DI" gives "".
std::string normalize_italian_name(std::string_view raw);

}  // namespace mirn::docpipe
