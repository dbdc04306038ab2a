// The two kinds of full identity number that every component recognises the
// same way before text leaves the vault's care: a United States social
// security number and an Italian codice fiscale. Digits, white space and word
// boundaries have their Unicode meaning. Subjects must be valid UTF-8
// (text::sanitize() what comes from outside), or nothing matches.
#pragma once

#include "common/regex.h"

namespace mirn::strip {

// Three digits, separators, two digits, separators, four digits (or nine
// digits in a row), touching no further digit. Separators are any run of
// "-", white space, ".", "/" and the dashes U+2010 to U+2015.
const Regex& SSN_PATTERN();

// Sixteen characters between word boundaries, in any letter case: six
// letters, two digits, a letter, two digits, a letter, three digits, a letter.
// The check character is not verified.
const Regex& CODICE_FISCALE_PATTERN();

}  // namespace mirn::strip
