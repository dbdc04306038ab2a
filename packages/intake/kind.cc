/*
 * Sorts an intake file into one of four kinds by its name alone. The last extension, lowercased,
 * is looked up in the photo, document and audio lists in that order, and the first hit wins. A
 * name that matches none of them is "oral" when it begins with "oral" in any case, and "text"
 * otherwise.
 */
#include "intake/kind.h"

#include <algorithm>
#include <array>

#include "common/text.h"

namespace mirn::intake {
namespace {

constexpr std::array<std::string_view, 9> kPhoto = {".bmp", ".gif",  ".jpg",  ".jpeg", ".png",
                                                    ".tif", ".tiff", ".heic", ".webp"};
constexpr std::array<std::string_view, 6> kDoc = {".doc", ".docx", ".ged", ".odt", ".pdf", ".rtf"};
constexpr std::array<std::string_view, 6> kAudio = {".aac", ".flac", ".m4a", ".mp3", ".ogg", ".wav"};

// A linear search, which is enough for lists of a handful of entries; the match is exact, so the
// caller lowercases first.
template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& set, std::string_view ext) {
  return std::find(set.begin(), set.end(), ext) != set.end();
}

}  // namespace

std::string file_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  // Examples: ".bashrc" has its dot at 0 and "a." ends in its dot, so both give ""; "a.b.PNG"
  // gives ".PNG".
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return "";
  return std::string(name.substr(dot));
}

std::string classify_kind(std::string_view name) {
  // Lowercasing lets "scan.JPG" match ".jpg"; an empty extension matches no list.
  const std::string ext = text::lower(file_extension(name));
  if (one_of(kPhoto, ext)) return "photo";
  if (one_of(kDoc, ext)) return "doc";
  if (one_of(kAudio, ext)) return "oral";
  // The prefix is checked only after the three lists, so "oral_1950.jpg" is a "photo" while "Oral
  // notes.txt" is "oral".
  if (text::lower(name).starts_with("oral")) return "oral";
  // The text extensions (.csv .json .md .txt .xml) and everything else.
  return "text";
}

}  // namespace mirn::intake
