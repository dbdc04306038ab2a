/*
 * Tests the codice fiscale checks in three parts. A table of inputs covers separators, Unicode
 * white space, a wrong check letter, wrong shapes and digits of another script; validate_cf and
 * the two boolean helpers must agree on every row. expected_cf_check_letter is checked for its
 * length and character refusals. Then 100,000 random bodies are compared with an external Python
 * implementation run as a subprocess.
 */
#include "extract/codice_fiscale.h"

#include <random>

#include <gtest/gtest.h>

#include "common/json.h"
#include "common/process.h"
#include "common/testing/harness.h"

namespace mirn::extract {
namespace {

using ::mirn::testing::failure_of;

// A made-up code whose check letter is right.
constexpr std::string_view kValid = "RSSMRA85T10A562S";

TEST(CodiceFiscale, NormalisesThenChecksShapeAndCheckLetter) {
  const struct {
    std::string value;
    std::string normalized;
    bool format_ok;
    std::string reason;
  } cases[] = {
      {"rss mra 85t10.a562s", "RSSMRA85T10A562S", true, "ok"},
      {" RSS-MRA_85T10/A562S\u00a0", "RSSMRA85T10A562S", true, "ok"},
      {"\u3000rssmra85t10a562s\u2029", "RSSMRA85T10A562S", true, "ok"},
      {"RSSMRA85T10A562T", "RSSMRA85T10A562T", true, "bad_check_digit"},
      {"RSSMRA85T10A5L2S", "RSSMRA85T10A5L2S", false, "bad_format"},  // the standard's homonym letters
      {"RSSMRA85T10A562", "RSSMRA85T10A562", false, "bad_format"},
      {"RSSMRA85T10A562SX", "RSSMRA85T10A562SX", false, "bad_format"},
      {"RSSMRA85F10A562S", "RSSMRA85F10A562S", false, "bad_format"},  // F is no month
      {"RSSMRA٨٥T10A562S", "RSSMRA٨٥T10A562S", false, "bad_format"},  // digits of another script
      {"straße85T10A562S", "STRASSE85T10A562S", false, "bad_format"},
      {" .-_/ \t", "", false, "empty"},
      {"", "", false, "empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const CfValidation r = validate_cf(c.value);
    EXPECT_EQ(r.normalized, c.normalized);
    EXPECT_EQ(r.format_ok, c.format_ok);
    EXPECT_EQ(r.reason, c.reason);
    // ok and check_digit_ok are true exactly in the ok rows, and the two helpers must match the
    // struct row by row.
    EXPECT_EQ(r.ok, c.reason == "ok");
    EXPECT_EQ(r.check_digit_ok, c.reason == "ok");
    EXPECT_EQ(cf_format_ok(c.value), c.format_ok);
    EXPECT_EQ(cf_check_digit_ok(c.value), c.reason == "ok");
  }
  EXPECT_EQ(
      json::line(validate_cf(kValid).to_json()),
      R"({"ok": true, "normalized": "RSSMRA85T10A562S", "format_ok": true, "check_digit_ok": true, "reason": "ok"})");
}

TEST(CodiceFiscale, CheckLetterNeedsFifteenDigitsOrLetters) {
  EXPECT_EQ(expected_cf_check_letter("rssmra85t10a562"), 'S');
  EXPECT_EQ(failure_of([] { expected_cf_check_letter("RSSMRA85T10A56"); }), "CF body must be exactly 15 characters");
  EXPECT_EQ(failure_of([] { expected_cf_check_letter("RSSMRA85T10A5626"); }), "CF body must be exactly 15 characters");
  // é is upper-cased to É while normalising, so the error quotes the upper-case form.
  EXPECT_EQ(failure_of([] { expected_cf_check_letter("RSSMRA85T10A5é2"); }), "invalid CF character: 'É'");
  EXPECT_EQ(failure_of([] { expected_cf_check_letter("RSSMRA85T10A5٦2"); }), "invalid CF character: '٦'");
}

// python3-stdnum's calc_check_digit is the oracle for bodies with digits and
// letters in every place.
TEST(CodiceFiscale, CheckLetterAgreesWithStdnum) {
  constexpr std::string_view kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // A fixed seed makes the bodies the same on every run, so any disagreement can be reproduced.
  std::mt19937 rng(16);
  std::vector<std::string> bodies;
  for (int i = 0; i < 100'000; ++i) {
    std::string body;
    for (int k = 0; k < 15; ++k) body += kAlphabet[rng() % kAlphabet.size()];
    bodies.push_back(body);
  }
  process::Options o;
  // The script reads the bodies as a JSON list and prints one check character per body followed by
  // print's newline, hence the expected output length of bodies plus one.
  o.argv = {"/usr/bin/python3", "-c",
            "import json, sys\nfrom stdnum.it.codicefiscale import calc_check_digit\n"
            "print(''.join(calc_check_digit(b) for b in json.load(sys.stdin)))"};
  o.stdin_data = Json(bodies).dump();
  o.timeout_seconds = 120;
  const process::Result r = process::run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(r.out.size(), bodies.size() + 1);
  int differing = 0;
  // Stops after five mismatches so that a systematic error does not flood the log.
  for (std::size_t i = 0; i < bodies.size() && differing < 5; ++i) {
    const char oracle = r.out[i];
    if (expected_cf_check_letter(bodies[i]) != oracle) {
      ++differing;
      ADD_FAILURE() << bodies[i] << ": ours " << expected_cf_check_letter(bodies[i]) << ", stdnum " << oracle;
    }
    // A code of the right shape passes exactly with the oracle's letter.
    const std::string right = bodies[i] + oracle;
    // The wrong letter is the next one round the alphabet, with Z wrapping to A, so it always
    // differs from the right one.
    const std::string wrong = bodies[i] + static_cast<char>(oracle == 'Z' ? 'A' : oracle + 1);
    // Random bodies often have letters in digit places, so right passes only when its shape does,
    // and cf_check_digit_ok must equal that shape result.
    const bool shaped = cf_format_ok(right);
    EXPECT_EQ(cf_check_digit_ok(right), shaped) << right;
    // The wrong letter must fail whether or not the shape passes.
    EXPECT_FALSE(cf_check_digit_ok(wrong)) << wrong;
  }
}

}  // namespace
}  // namespace mirn::extract
