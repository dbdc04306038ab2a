/*
 * Reads Unicode Character Database files from the system folder into tables indexed by code point,
 * which tests compare against. A missing file is reported as a non-fatal test failure; the
 * unopened stream then yields no lines, so the table keeps its defaults.
 */
#include "common/testing/ucd.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace mirn::testing {
namespace {

const char kUcdDir[] = "/usr/share/unicode/";

std::ifstream open_ucd(std::string_view file) {
  std::ifstream in(std::string(kUcdDir) + std::string(file));
  if (!in) ADD_FAILURE() << "missing " << kUcdDir << file << " (Debian package unicode-data)";
  return in;
}

std::string trimmed(const std::string& s) {
  const auto begin = s.find_first_not_of(' ');
  const auto end = s.find_last_not_of(' ');
  return begin == std::string::npos ? "" : s.substr(begin, end - begin + 1);
}

}  // namespace

std::vector<bool> ucd_property(std::string_view file, std::string_view property) {
  std::vector<bool> has(kUnicodeEnd, false);
  std::ifstream in = open_ucd(file);
  std::string line;
  while (std::getline(in, line)) {
    // Drops the comment, then keeps only lines whose second field, with spaces trimmed, equals the
    // property. A range such as "0009..000D" sets every code point from its first to its last
    // value, both included.
    line = line.substr(0, line.find('#'));
    const auto semi = line.find(';');
    if (semi == std::string::npos || trimmed(line.substr(semi + 1)) != property) continue;
    const std::string range = trimmed(line.substr(0, semi));
    const auto dots = range.find("..");
    const unsigned long first = std::stoul(range.substr(0, dots), nullptr, 16);
    const unsigned long last = dots == std::string::npos ? first : std::stoul(range.substr(dots + 2), nullptr, 16);
    for (unsigned long c = first; c <= last; ++c) has[c] = true;
  }
  return has;
}

std::vector<std::string> ucd_categories() {
  std::vector<std::string> category(kUnicodeEnd, "Cn");
  std::ifstream in = open_ucd("UnicodeData.txt");
  std::string line;
  unsigned long range_start = 0;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream ss(line);
    for (std::string f; std::getline(ss, f, ';');) fields.push_back(f);
    if (fields.size() < 3) continue;
    const unsigned long code = std::stoul(fields[0], nullptr, 16);
    // Large blocks are listed as a "First>" and a "Last>" line.
    if (fields[1].ends_with(", First>")) {
      range_start = code;
      continue;
    }
    // A "Last>" line fills everything from the code point of the preceding "First>" line up to its
    // own. Any other line fills just its one code point with the category from the third field.
    const unsigned long first = fields[1].ends_with(", Last>") ? range_start : code;
    for (unsigned long c = first; c <= code; ++c) category[c] = fields[2];
  }
  return category;
}

}  // namespace mirn::testing
