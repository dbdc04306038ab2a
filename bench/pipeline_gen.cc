// Drivers for the pipeline benchmark.
//   pipeline_gen pages DIR COUNT     COUNT distinct 1,240 x 1,754 grey PNG pages,
//                                    each with a 1,500-character sibling text
//   pipeline_gen save VAULT PROJECT JOB COUNT
//                                    the job's ledger saved COUNT times: the
//                                    mean milliseconds of one save
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/project.h"
#include "pipeline/ledger.h"

namespace {

// Big-endian, as PNG stores its lengths and sizes: 1240 is written as the bytes 00 00 04 d8.
void put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

void chunk(std::string& out, const char* type, const std::string& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  // The CRC covers the type and the data but not the length, as PNG requires.
  put32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// Paper grey with a band of darker rows whose place depends on n.
std::string page_png(int n) {
  constexpr std::uint32_t kW = 1240;
  constexpr std::uint32_t kH = 1754;
  std::string raw;
  // Each row is one filter byte followed by kW grey bytes.
  raw.reserve((kW + 1) * kH);
  for (std::uint32_t y = 0; y < kH; ++y) {
    // Filter type 0: the row's bytes are stored as they are.
    raw.push_back('\0');
    if (y == 0) {  // the page number in the first row: no two pages alike
      // The four bytes of n go in low byte first as the first four pixels; the rest of the row is
      // plain 236.
      for (int shift = 0; shift < 32; shift += 8) raw.push_back(static_cast<char>((n >> shift) & 0xff));
      for (std::uint32_t x = 4; x < kW; ++x) raw.push_back(static_cast<char>(236));
      continue;
    }
    // Inked bands are 24 rows tall, one in every 72 rows, kept between rows 101 and 1599.
    const bool ink = (y / 24) % 3 == 0 && y > 100 && y < 1600;
    for (std::uint32_t x = 0; x < kW; ++x) {
      const bool mark = ink && ((x * 7 + y * 3 + static_cast<std::uint32_t>(n) * 13) % 11 < 4) && x > 80 && x < 1160;
      // Marks are a dark 40; other pixels range from 236 to 243 by position and n, so neighbouring
      // pages compress differently.
      raw.push_back(static_cast<char>(mark ? 40 : 236 + (x + y + static_cast<std::uint32_t>(n)) % 8));
    }
  }
  // compressBound gives the largest possible output; compress2 then sets size to the real length,
  // to which packed is shrunk.
  uLongf size = compressBound(raw.size());
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 6);
  packed.resize(size);
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  put32(header, kW);
  put32(header, kH);
  // Bit depth 8, colour type 0 for greyscale, then compression method, filter method and interlace
  // all 0.
  header += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

std::string sibling_text(int n) {
  static const char* kLines[] = {"Atto di nascita numero ", "Nel comune di Milano, provincia di Milano, ",
                                 "è comparso Rossi Giuseppe, di anni trenta, ",
                                 "il quale ha dichiarato che Maria Russo ",
                                 "ha dato alla luce un bambino di sesso maschile nel 1890, "};
  std::string text;
  // Each pass adds one line ending in the number n + i until the text reaches 1500 bytes; it is
  // then cut to exactly 1500.
  for (int i = 0; text.size() < 1500; ++i) text += std::string(kLines[i % 5]) + std::to_string(n + i) + ".\n";
  text.resize(1500);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  try {
    if (what == "pages" && argc == 4) {
      const std::string dir = argv[2];
      for (int n = 0; n < std::stoi(argv[3]); ++n) {
        const std::string stem = dir + "/page" + std::to_string(n);
        std::ofstream(stem + ".png", std::ios::binary) << page_png(n);
        std::ofstream(stem + ".txt", std::ios::binary) << sibling_text(n);
      }
      return 0;
    }
    if (what == "save" && argc == 6) {
      const mirn::Vault vault(mirn::Vault::resolve_root(std::string(argv[2])));
      const mirn::Project project = vault.project(argv[3]);
      // The job is loaded once and the same state is saved count times, so only saving is timed.
      mirn::pipeline::Job job = mirn::pipeline::load_job(project, argv[4]);
      const int count = std::stoi(argv[5]);
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < count; ++i) mirn::pipeline::save_job(project, job);
      const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
      // The total elapsed time divided by count gives the mean of one save.
      std::printf("%.3f\n", spent.count() / count);
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: pipeline_gen pages DIR COUNT | save VAULT PROJECT JOB COUNT\n");
  return 2;
}
