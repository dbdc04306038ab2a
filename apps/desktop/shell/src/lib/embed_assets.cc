// Build tool: writes the C++ table of every file under the interface's build
// folder. g++ 12 has no #embed, so the bytes become array initialisers.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: embed-assets DIST_DIR OUT.cc\n");
    return 2;
  }
  const fs::path root = argv[1];
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "embed-assets: no files under %s\n", argv[1]);
    return 1;
  }

  std::ostringstream out;
  out << "// Generated from the interface's build folder; do not edit.\n"
         "#include \"lib/assets.h\"\n\nnamespace mirn::desktop::shell {\nnamespace {\n\n";
  std::vector<std::pair<std::string, std::size_t>> table;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::ifstream in(files[i], std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "embed-assets: cannot read %s\n", files[i].c_str());
      return 1;
    }
    out << "alignas(16) constexpr unsigned char asset" << i << "[] = {";
    for (std::size_t b = 0; b < bytes.size(); ++b) {
      if (b % 24 == 0) out << "\n";
      out << static_cast<unsigned>(static_cast<unsigned char>(bytes[b])) << ',';
    }
    out << "0};\n\n";
    table.emplace_back("/" + fs::relative(files[i], root).generic_string(), bytes.size());
  }
  out << "const Asset kAssets[] = {\n";
  for (std::size_t i = 0; i < table.size(); ++i) {
    out << "    {\"" << table[i].first << "\", {reinterpret_cast<const char*>(asset" << i << "), " << table[i].second
        << "}},\n";
  }
  out << "};\n\n}  // namespace\n\nstd::span<const Asset> embedded_assets() { return kAssets; }\n\n"
         "}  // namespace mirn::desktop::shell\n";

  const fs::path target = argv[2];
  const std::string text = out.str();
  // Rewrite only on change, so an unchanged build recompiles nothing.
  std::ifstream old(target, std::ios::binary);
  const std::string previous{std::istreambuf_iterator<char>(old), std::istreambuf_iterator<char>()};
  if (previous == text) return 0;
  std::ofstream write(target, std::ios::binary | std::ios::trunc);
  write << text;
  return write.good() ? 0 : 1;
}
