/*
 * Each pattern is compiled once, on first call, and every later caller gets that same Regex.
 */
#include "strip/patterns.h"

namespace mirn::strip {

const Regex& SSN_PATTERN() {
  static const Regex re(R"((?<!\d)(?:\d{3}[\s\-./\x{2010}-\x{2015}]*\d{2}[\s\-./\x{2010}-\x{2015}]*\d{4})(?!\d))");
  return re;
}

const Regex& CODICE_FISCALE_PATTERN() {
  static const Regex re(R"(\b[A-Z]{6}\d{2}[A-Z]\d{2}[A-Z]\d{3}[A-Z]\b)", Regex::kIgnoreCase);
  return re;
}

}  // namespace mirn::strip
