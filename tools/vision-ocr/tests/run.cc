/*
 * Test-side helpers that run the built helper or Tesseract's command as child processes and read
 * back what they print. Paths come from build-time macros. run makes a failed start or a hang fail
 * the test. read_line checks the JSON shape and then its exact bytes by re-formatting through
 * format_line. helper_text and tesseract_text give the two texts the suites compare.
 */
#include "run.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "common/json.h"
#include "common/process.h"

namespace mirn::vision_ocr::testing {

Path helper() { return MIRN_VISION_OCR_BIN; }
Path deadline_helper() { return MIRN_VISION_OCR_DEADLINE_BIN; }
Path aborting_helper() { return MIRN_VISION_OCR_ABORT_BIN; }
Path fixtures() { return MIRN_VISION_OCR_FIXTURES; }
Path debian_images() { return MIRN_VISION_OCR_DEBIAN_IMAGES; }
Path truth() { return MIRN_VISION_OCR_TRUTH; }

Outcome run(const std::vector<std::string>& argv, const Env& env) {
  // Generous: only a hung child ever meets it.
  const process::Result r =
      process::run({.argv = argv, .env_changes = env, .timeout_seconds = 600, .raw_output = true});
  EXPECT_TRUE(r.started) << argv[0] << ": " << r.start_error;
  EXPECT_FALSE(r.timed_out) << argv[0] << " hung";
  // A child ended by a signal reports -1, which no exit code can be.
  return {r.signal == 0 ? r.exit_code : -1, r.out, r.err};
}

Outcome run_helper(const std::vector<std::string>& args, const Env& env) {
  std::vector<std::string> argv{helper().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, env);
}

OcrResult read_line(const Outcome& run) {
  const std::string& out = run.out;
  // Exactly one line feed, and it must be the last byte.
  EXPECT_TRUE(!out.empty() && out.find('\n') == out.size() - 1) << "not one line: " << out;
  Json line;
  std::string error;
  if (!json::try_parse(out, &line, &error)) {
    ADD_FAILURE() << "not JSON (" << error << "): " << out;
    // After a failure an empty result is returned so the calling test can go on.
    return {};
  }
  const auto strings = [](const Json& list) {
    if (!list.is_array()) return false;
    for (const Json& item : list) {
      if (!item.is_string()) return false;
    }
    return true;
  };
  std::vector<std::string> keys;
  for (const auto& [key, value] : line.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"confidence_notes", "lines", "provider", "text"})) << out;
  // The types are checked before get<>, so a mistyped field fails the test instead of reaching a
  // conversion.
  if (keys.size() != 4 || !strings(line["confidence_notes"]) || !strings(line["lines"]) ||
      !line["provider"].is_string() || !line["text"].is_string()) {
    ADD_FAILURE() << "keys of the wrong type: " << out;
    return {};
  }
  OcrResult result{
      .text = line["text"].get<std::string>(),
      .lines = line["lines"].get<std::vector<std::string>>(),
      .provider = line["provider"].get<std::string>(),
      .confidence_notes = line["confidence_notes"].get<std::vector<std::string>>(),
  };
  // Parsed values must re-encode to the same bytes. Extra spaces or a "/" not written as \/ would
  // fail here.
  EXPECT_EQ(format_line(result), out) << "not the compact layout";
  return result;
}

std::string helper_text(const Path& image) {
  const Outcome r = run_helper({image.string()});
  EXPECT_EQ(r.status, 0) << image;
  const OcrResult result = read_line(r);
  // A failure line says "unavailable", so this tells a failed read from an empty text.
  EXPECT_EQ(result.provider, "tesseract") << image << ": " << r.out;
  return result.text;
}

std::string tesseract_text(const Path& image) {
  const Outcome r =
      run({"tesseract", image.string(), "stdout", "-l", "eng+ita", "--psm", "3"}, {{"OMP_THREAD_LIMIT", "1"}});
  EXPECT_EQ(r.status, 0) << image << ": " << r.err;
  return r.out;
}

std::string read_file(const Path& path) {
  std::ifstream in(path, std::ios::binary);
  // An unreadable file fails the test and yields an empty string.
  EXPECT_TRUE(in) << "cannot read " << path;
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace mirn::vision_ocr::testing
