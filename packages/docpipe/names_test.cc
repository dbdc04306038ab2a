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

}  // namespace
}  // namespace mirn::docpipe
