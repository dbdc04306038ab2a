#include "docpipe/names.h"

#include <gtest/gtest.h>

namespace mirn::docpipe {
namespace {

TEST(NormalizeItalianName, AsciiWordsWithoutAccentsPunctuationOrParticles) {
  const struct {
    std::string raw, norm;
  } cases[] = {
      {"Maria /Rossi/ della Valle", "maria rossi valle"},
      {"Nicol\u00f2 Di Bartolo", "nicolo bartolo"},
      {"Nicolo\u0300 Di Bartolo", "nicolo bartolo"},  // decomposed accent
      {"FIGLIA DI", ""},
      {"", ""},
      {"  /  ", ""},
      {"D'Amico", "d amico"},
      {"Anna-Maria  De\tLuca\n", "anna maria luca"},
      {"\ufb01lippo \u2165", "filippo vi"},  // ligature, roman numeral
      {"Stra\u00dfe", "stra"},               // "e" is a particle
      {"\u0130smail Van Dyck", "ismail dyck"},
      {"\u0416\u0443\u043a", ""},  // no Latin letter survives
      {"Rossi2 fu Giovanni", "rossi2 giovanni"},
      {"M\u00fcller\u00a0L\u00fcdenscheidt", "muller ludenscheidt"},
      {"nata e nato ed figlio", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_italian_name(c.raw), c.norm) << c.raw;
}

// ASCII names take a shorter road; it must reach the same words as the
// general one, which a single accent anywhere in the text sends them on.
TEST(NormalizeItalianName, AsciiTextGivesWhatTheGeneralRoadGives) {
  const std::string samples[] = {"Maria /Rossi/ della Valle",
                                 "  FIGLIA\tDI ",
                                 "D'Amico-De Luca",
                                 "a\x01 b\x1f c",
                                 "Rossi2 fu Giovanni",
                                 "//",
                                 "Anna /Di Stefano/",
                                 "E",
                                 "x_y.z"};
  for (const std::string& sample : samples) {
    const std::string ascii = normalize_italian_name(sample);
    EXPECT_EQ(ascii.empty() ? "a" : ascii + " a", normalize_italian_name(sample + " \u00e0")) << sample;
  }
}

}  // namespace
}  // namespace mirn::docpipe
