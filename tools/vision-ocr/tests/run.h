// Runs the built helper, and Tesseract's own command for comparison, in
// black-box tests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "result.h"

namespace mirn::vision_ocr::testing {

using Path = std::filesystem::path;

// Build-tree paths of the programs and the generated images.
Path helper();
Path deadline_helper();  // gives up after 3 s
Path aborting_helper();  // aborts where it would recognise
Path fixtures();         // make-fixtures' output
Path debian_images();    // fetch-debian-images' output
Path truth();            // the committed transcriptions

struct Outcome {
  int status = -1;  // -1 when ended by a signal
  std::string out;  // the bytes as written
  std::string err;
};

using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Runs argv as given (argv[0] the program), with standard input closed.
Outcome run(const std::vector<std::string>& argv, const Env& env = {});
// The helper on these arguments.
Outcome run_helper(const std::vector<std::string>& args, const Env& env = {});

// The run's one result line, read back after checking its form: one line
// with a final line feed, exactly the four keys sorted and of their types,
// in the helper's compact layout. A malformed line fails the test.
OcrResult read_line(const Outcome& run);

// The helper's text of one image.
std::string helper_text(const Path& image);
// `tesseract IMAGE stdout -l eng+ita --psm 3` on one thread.
std::string tesseract_text(const Path& image);

std::string read_file(const Path& path);

}  // namespace mirn::vision_ocr::testing
