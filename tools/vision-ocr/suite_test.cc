// How well the helper reads: generated result cards and Italian lines, one
// card in every accepted format, and real images from Debian's packages.
// Every opaque single-page image must read exactly as Tesseract's own
// command reads it.
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/run.h"
#include "tests/score.h"

namespace mirn::vision_ocr {
namespace {

using namespace vision_ocr::testing;

// Both sides pass through comparable(), so differing white space runs and normalisation forms do
// not count as differences.
void expect_same_as_tesseract(const Path& image, const std::string& text) {
  EXPECT_EQ(comparable(text), comparable(tesseract_text(image))) << image << " reads differently from tesseract";
}

// Rate as a percentage, then edits and reference length in code points.
void print(const std::string& name, const Score& s) {
  std::printf("%-28s CER %6.2f%% (%zu of %zu)\n", name.c_str(), 100 * s.rate(), s.distance, s.length);
}

struct Card {
  std::string name, language, style;
  int size = 0;
};

std::vector<Card> manifest() {
  std::vector<Card> cards;
  std::istringstream in(read_file(fixtures() / "MANIFEST"));
  // Each record is four white-space-separated fields. Reading stops silently at the first record
  // that fails to parse, such as a size that is not an integer.
  for (Card c; in >> c.name >> c.language >> c.style >> c.size;) cards.push_back(c);
  return cards;
}

TEST(GeneratedSuite, CardsAndItalianLinesReadWithinBounds) {
  const std::vector<Card> cards = manifest();
  ASSERT_FALSE(cards.empty());
  std::map<std::string, Score> total;  // per language, 16 px and up
  for (const Card& card : cards) {
    const Path image = fixtures() / (card.name + ".png");
    const std::string text = helper_text(image);
    const Score s = score(read_file(fixtures() / (card.name + ".txt")), text);
    print(card.name + " (" + std::to_string(card.size) + " px)", s);
    if (card.style != "transparent") expect_same_as_tesseract(image, text);
    // Cards under 16 px are printed but never bounded and never added to the totals.
    if (card.size < 16) continue;  // smaller print is reported only
    EXPECT_LE(s.rate(), 0.03) << card.name;
    // Totals add distances and lengths, so long cards weigh more. Cards of 100 characters with 2
    // edits and of 10 with 1 give 3/110, about 2.7%, not the 6% mean of their rates.
    total[card.language].distance += s.distance;
    total[card.language].length += s.length;
  }
  // The cards of 16 px and up must cover exactly two languages.
  ASSERT_EQ(total.size(), 2u);
  for (const auto& [language, s] : total) {
    print("all " + language + " (16 px and up)", s);
    EXPECT_LE(s.rate(), 0.01) << language;
  }
}

// Only the PNG is scored against TEXT. Every file, the PNG included, must then read as the PNG
// does.
TEST(FormatSuite, EveryAcceptedFormatGivesThePngText) {
  const Path dir = fixtures() / "formats";
  const std::string png = helper_text(dir / "png-rgb.png");
  EXPECT_LE(score(read_file(dir / "TEXT"), png).rate(), 0.03);
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const Path image = entry.path();
    if (image.filename() == "TEXT") continue;
    const std::string text = helper_text(image);
    EXPECT_EQ(comparable(text), comparable(png)) << image.filename() << " reads differently from the PNG";
    const std::string stem = image.stem().string();
    // The two-frame GIF and the two-page TIFF are compared with the PNG but not with tesseract.
    if (stem != "gif-two-frames" && stem != "tiff-two-pages") expect_same_as_tesseract(image, text);
  }
}

TEST(RealImages, DebianImagesReadWithinTheirBounds) {
  const struct {
    const char* file;
    const char* truth;
    double bound;  // 1.0: printed only
  } images[] = {
      {"imageTextN.png", "imageTextN.txt", 0.01},  // scanned book page
      {"bw_text.png", "bw_text.txt", 0.01},
      {"configure.jpg", "configure.txt", 0.06},  // dialog screenshot
      {"macos-workflow.png", "macos-workflow.txt", 1.0},
      {"page.png", "page.txt", 1.0},              // photographed, uneven light
      {"imageTextR.png", "imageTextR.txt", 1.0},  // turned about 10 degrees
  };
  for (const auto& image : images) {
    const Path path = debian_images() / image.file;
    const std::string text = helper_text(path);
    const Score s = score(read_file(truth() / image.truth), text);
    print(image.file, s);
    EXPECT_LE(s.rate(), image.bound) << image.file;
    // Every real image must match tesseract, whatever its bound.
    expect_same_as_tesseract(path, text);
    // The phrases are searched in the raw text, so white space inside them must match exactly.
    if (std::string(image.file) == "macos-workflow.png") {
      for (const char* phrase : {"Workflow receives current", "Run Shell Script", "Run workflow to see results."}) {
        EXPECT_NE(text.find(phrase), std::string::npos) << phrase;
      }
    }
  }
}

}  // namespace
}  // namespace mirn::vision_ocr
