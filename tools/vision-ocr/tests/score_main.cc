// vision-ocr-score REFERENCE HYPOTHESIS: prints the edit distance and the
// reference's length in code points. Either file may be the helper's result
// line, whose text is then compared.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "common/json.h"
#include "score.h"

namespace {

std::string text_of(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  std::stringstream content;
  content << in.rdbuf();
  const std::string s = content.str();
  if (s.rfind("{", 0) != 0) return s;
  return mirn::json::parse(s).at("text").get<std::string>();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: vision-ocr-score REFERENCE HYPOTHESIS\n";
    return 2;
  }
  try {
    const auto s = mirn::vision_ocr::score(text_of(argv[1]), text_of(argv[2]));
    std::cout << s.distance << ' ' << s.length << '\n';
  } catch (const std::exception& e) {
    std::cerr << "vision-ocr-score: " << e.what() << '\n';
    return 1;
  }
}
