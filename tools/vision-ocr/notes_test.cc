/*
 * Table tests of build_result. Each case gives regions and expects the kept lines, plus the notes
 * that follow the fixed provider and language pair.
 */
#include "notes.h"

#include <gtest/gtest.h>

namespace mirn::vision_ocr {
namespace {

using Notes = std::vector<std::string>;
const std::string kProviderNote = "provider tesseract";
const std::string kLanguagesNote = "recognition_languages eng+ita";

// The edges probed: 39.99 is low but 40.0 is not; eleven characters are very short but twelve are
// not. A blank low-confidence region is dropped before counting, so it adds no low note.
TEST(Notes, FollowConfidenceAndLength) {
  const struct {
    const char* name;
    std::vector<Region> regions;
    std::vector<std::string> lines;
    Notes tail;  // after the provider and language notes
  } cases[] = {
      {"nothing read", {}, {}, {"no text recognized"}},
      {"blank regions only", {{" \n", 90}, {"\t\xc2\xa0", 10}}, {}, {"no text recognized"}},
      {"two letters", {{"ok", 90}}, {"ok"}, {"weak_ocr: very short recognition"}},
      {"two of three low",
       {{"Giuseppe Rossi", 39.99f}, {"Bari, Puglia", 95}, {"born 1890", 12}},
       {"Giuseppe Rossi", "Bari, Puglia", "born 1890"},
       {"weak_ocr: 2 low-confidence line(s)"}},
      {"low and very short, in order",
       {{"Forl\xc3\xac 1890", 20}},
       {"Forl\xc3\xac 1890"},
       {"weak_ocr: 1 low-confidence line(s)", "weak_ocr: very short recognition"}},
      {"exactly the threshold is not low", {{"Giuseppe Rossi", 40.0f}}, {"Giuseppe Rossi"}, {}},
      {"eleven characters", {{"Rossi Bari.", 90}}, {"Rossi Bari."}, {"weak_ocr: very short recognition"}},
      {"twelve characters", {{"Rossi, Bari.", 90}}, {"Rossi, Bari."}, {}},
      // 13 code points, 11 characters as seen: e + U+0301 and a flag count once.
      {"graphemes, not code points",
       {{"Citte\xcc\x81 \xf0\x9f\x87\xae\xf0\x9f\x87\xb9"
         " abc",
         90}},
       {"Citte\xcc\x81 \xf0\x9f\x87\xae\xf0\x9f\x87\xb9"
        " abc"},
       {"weak_ocr: very short recognition"}},
      {"blank second region is dropped and not counted",
       {{"ok", 90}, {"  ", 5}},
       {"ok"},
       {"weak_ocr: very short recognition"}},
  };
  for (const auto& c : cases) {
    // Every case passes eng and ita as the loaded languages, so the first two notes always equal
    // kProviderNote and kLanguagesNote.
    const OcrResult r = build_result({c.regions, {"eng", "ita"}});
    Notes notes{kProviderNote, kLanguagesNote};
    notes.insert(notes.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(r.provider, "tesseract") << c.name;
    EXPECT_EQ(r.lines, c.lines) << c.name;
    EXPECT_EQ(r.confidence_notes, notes) << c.name;
  }
}

// White space, including non-ASCII separators, is trimmed at both ends of each line. The blank
// middle region leaves no empty line in the joined text, and the languages note lists only what
// was passed.
TEST(Notes, TextJoinsTheTrimmedLinesAndNamesTheLoadedLanguages) {
  const OcrResult r = build_result({{{"  Giuseppe Rossi\n", 90},
                                     {"\n", 90},
                                     {"\xe2\x80\x83"
                                      "Bari\xe2\x80\xa8",
                                      90}},
                                    {"eng"}});
  EXPECT_EQ(r.text, "Giuseppe Rossi\nBari");
  EXPECT_EQ(r.confidence_notes[1], "recognition_languages eng");
}

}  // namespace
}  // namespace mirn::vision_ocr
