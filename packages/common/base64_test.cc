/*
 * Checks the base64 functions against known vectors, round trips at lengths 0 to 39, the lenient
 * and strict readers on foreign characters and padding, and the error texts of decode_strict. It
 * also checks that the stream encoder and decoder give the whole-text result however the input is
 * cut.
 */
#include "common/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/hash.h"

namespace mirn::base64 {
namespace {

// Each pair is checked both ways; the last case keeps its zero byte only because the string is
// built with an explicit length of 3.
TEST(Base64, EncodesTheTestVectorsOfTheStandard) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\0", 3), "//4A"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(encode(bytes), text);
    EXPECT_EQ(decode(text), bytes);
  }
}

TEST(Base64, RoundTripsEveryLength) {
  // Lengths 0 to 39 cover every remainder of n mod 3, so the empty input and both tail shapes are
  // encoded and read back.
  for (std::size_t n = 0; n < 40; ++n) {
    const std::string bytes = hash::random_bytes(n);
    EXPECT_EQ(decode(encode(bytes)), bytes) << n;
  }
}

TEST(Base64, SkipsForeignCharactersButRequiresPadding) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  };
  // In "Zg==Zm9v" the padding completes its group, so the later "Zm9v" is never read. In
  // "Zm9v====" the group before the "=" is already whole, so quad_pos is 0 and the padding is
  // ignored.
  const std::vector<Case> cases = {
      {"Zm9v\nYmFy\n", "foobar"},                            // line breaks
      {" Z m 9 v ", "foo"},                                  // blanks
      {"Zm9v!YmE=", "fooba"},                                // a stray mark
      {"Zm8=trailing", "fo"},                                // nothing after complete padding is read
      {"Zg==Zm9v", "f"},          {"Zm9vYg", std::nullopt},  // padding missing
      {"Zm9vYg=", std::nullopt},                             // padding short
      {"Zm9vY", std::nullopt},                               // one character beyond a group
      {"=Zm9v", "foo"},  // padding before a group's second character counts for nothing
      {"Zm9v====", "foo"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.text), c.bytes) << c.text;
}

TEST(Base64, UrlSafeAlphabetIsReadStrictly) {
  // The bytes FB FF BF split into the sextets 62, 63, 62, 63, the two indices where the alphabets
  // differ.
  EXPECT_EQ(encode_url(std::string("\xfb\xff\xbf", 3)), "-_-_");
  EXPECT_EQ(encode(std::string("\xfb\xff\xbf", 3)), "+/+/");
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  };
  // "Zg=a" fails in step, since once padding has begun only more padding may follow.
  const std::vector<Case> cases = {
      {"-_-_", std::string("\xfb\xff\xbf", 3)},
      {"Zm9vYg==", "foob"},
      {"Zm9vYmE=", "fooba"},
      {"", ""},
      {"+/+/", std::nullopt},        // the standard alphabet's marks
      {"Zm9v\nYmFy", std::nullopt},  // line breaks are not skipped
      {"Zm9vYg", std::nullopt},      // padding missing
      {"Zm9vY===", std::nullopt},    // too much padding
      {"Zm8=Zm8=", std::nullopt},    // data after padding
      {"Zg=a", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_url(c.text), c.bytes) << c.text;
}

TEST(Base64, StreamsGiveTheWholeTextsResultWhereverTheyAreCut) {
  const std::string bytes = hash::random_bytes(1000);
  const std::string whole = encode_url(bytes);
  // Piece sizes 1 and 2 cut groups at every offset, and 999 puts almost everything in one piece;
  // substr clamps the last piece to what remains.
  for (std::size_t piece : {1, 2, 3, 4, 5, 7, 64, 999}) {
    StreamEncoder enc(Alphabet::kUrlSafe);
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += piece) enc.update(std::string_view(bytes).substr(i, piece), text);
    enc.finish(text);
    EXPECT_EQ(text, whole) << piece;

    StreamDecoder dec(Alphabet::kUrlSafe);
    std::string back;
    // Cutting the text by the same sizes splits four-character groups across pieces, driving the
    // decoder's slow path.
    for (std::size_t i = 0; i < text.size(); i += piece)
      ASSERT_TRUE(dec.update(std::string_view(text).substr(i, piece), back)) << piece;
    ASSERT_TRUE(dec.finish(back));
    EXPECT_EQ(back, bytes) << piece;
  }
  StreamDecoder cut(Alphabet::kUrlSafe);
  std::string out;
  // update accepts a cut group because more text could follow; only finish learns the stream ended
  // mid-group.
  EXPECT_TRUE(cut.update("Zm9vY", out));
  EXPECT_FALSE(cut.finish(out));
  EXPECT_EQ(decoded_size(8, "g="), 5u);
  EXPECT_EQ(decoded_size(8, "=="), 4u);
  // 7 is not a multiple of four, so no padded text has that length.
  EXPECT_EQ(decoded_size(7, "=="), std::nullopt);
}

TEST(Base64, StrictReadingNamesTheFault) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
    std::string error;
  };
  // "Zm9vY===" and "====" have valid characters and a length divisible by four, so their fault is
  // reported as padding.
  const std::vector<Case> cases = {
      {"", "", ""},
      {"Zm9vYmFy", "foobar", ""},
      {"Zm9vYg==", "foob", ""},
      {"Zm9vYmE=", "fooba", ""},
      {"//4A", std::string("\xff\xfe\0", 3), ""},
      {"Zm9v\nYmFy", std::nullopt, "invalid character at offset 4"},
      {"Zm9v YmFy", std::nullopt, "invalid character at offset 4"},
      {"Zm-v", std::nullopt, "invalid character at offset 2"},
      {"Zm9vYg", std::nullopt, "invalid length 6"},
      {"Zm9vY", std::nullopt, "invalid length 5"},
      {"Zm9vYg=", std::nullopt, "invalid length 7"},
      {"Zm==Zm9v", std::nullopt, "invalid padding"},  // "=" inside the text
      {"Zm9vY===", std::nullopt, "invalid padding"},
      {"====", std::nullopt, "invalid padding"},
      {"Zh==", std::nullopt, "invalid padding"},  // bits left over after "f"
      {"Zm9=", std::nullopt, "invalid padding"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(decode_strict(c.text, &error), c.bytes) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  // A null error pointer is allowed here; encode's output must pass the strict reader, including
  // its check that no bits are set below the last byte.
  for (std::size_t n = 0; n < 40; ++n) {
    const std::string bytes = hash::random_bytes(n);
    EXPECT_EQ(decode_strict(encode(bytes), nullptr), bytes) << n;
  }
}

}  // namespace
}  // namespace mirn::base64
