// Data and in-process timings for the find layer's benchmarks.
//
//   find_gen cache OUT.json            a generated cache of 13,656 comuni rows
//   find_gen load ROUNDS FILE...       best load_comuni time of each round, in ms
//   find_gen resolve CACHE_DIR N       mean resolve_comune time in microseconds
//   find_gen hints MB ROUNDS           parse_intake_text of a generated note, in MB/s
//   find_gen notes DIR COUNT           writes COUNT note files
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/fs.h"
#include "extract/comune.h"
#include "extract/hints.h"

namespace {

using Clock = std::chrono::steady_clock;
using mirn::extract::ComuneRecord;

constexpr std::size_t kRows = 13'656;
constexpr const char* kStems[] = {"SAN ", "MONTE ", "CASTEL ", "VILLA ", "ROCCA "};
constexpr const char* kSyllables[] = {"BA", "CO", "LI", "NA", "RO", "SE", "TI", "VE", "DU", "GA"};
constexpr const char* kProvinces[] = {"NA", "BA", "TA", "CS", "RM", "PA", "SA", "AV", "PZ", "FG", "MI", "TO"};

// Rows shaped as the published list's: names of some 11 characters, one in
// five longer than the short-text buffer, two in five suppressed; each name
// once, so that every row resolves.
std::vector<ComuneRecord> generated_rows() {
  std::vector<ComuneRecord> rows;
  rows.reserve(kRows);
  for (std::size_t i = 0; i < kRows; ++i) {
    const std::string code = std::string(1, static_cast<char>('A' + (i / 1000) % 26)) + std::to_string(100 + i % 900);
    std::string name = i % 2 == 0 ? kStems[(i / 2) % 5] : "";
    for (std::size_t n = i + 1; n > 0; n /= 10) name += kSyllables[n % 10];
    rows.push_back(ComuneRecord{code, kProvinces[i % 12], name, i % 5 >= 2});
  }
  return rows;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string note_text(std::size_t i) {
  static const char* kNames[] = {"Maria Rossi", "Giuseppe Bianchi", "Anna Esposito", "Marco Russo", "Rosa Greco"};
  static const char* kPlaces[] = {"Bari", "Napoli", "Padula", "Castellaneta", "Forl\u00ec"};
  return "Subject: " + std::string(kNames[i % 5]) + " " + std::to_string(i) + "\nBorn " + std::to_string(1 + i % 28) +
         " March " + std::to_string(1850 + i % 70) + " in " + kPlaces[i % 5] +
         ", Italy\nFamily story: emigrated to New York, then moved to New Jersey with the children.\n";
}

// Ordinary family notes: sentences, some labelled lines, a few places and dates.
std::string long_note(std::size_t bytes) {
  std::string text;
  text.reserve(bytes + 256);
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    text += "The family kept the same fields near the river for many years, and the children went to school. ";
    if (i % 7 == 0) text += "Nonna remembered the feast of the patron saint every summer.\n";
    if (i % 50 == 0) text += "Town: Padula\nborn 12 May 1890 in the old house\n";
  }
  return text;
}

int usage() {
  std::fprintf(stderr,
               "usage: find_gen cache OUT | load ROUNDS FILE... | resolve DIR N | hints MB ROUNDS | notes DIR N\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string mode = argv[1];
  if (mode == "cache") {
    mirn::fs::Env::posix().write_atomic(argv[2], mirn::extract::comuni_cache_text(generated_rows()));
    return 0;
  }
  if (mode == "load" && argc >= 4) {
    // Each file is parsed once per process, so each round reads another copy.
    double best = 1e300;
    for (int f = 3; f < argc; ++f) {
      const auto start = Clock::now();
      const auto table = mirn::extract::load_comuni(std::filesystem::path(argv[f]));
      best = std::min(best, ms_since(start));
      if (table->rows().size() != kRows) return 1;
    }
    std::printf("%.3f\n", best);
    return 0;
  }
  if (mode == "resolve" && argc == 4) {
    ::setenv("MIRN_COMUNI_CACHE", argv[2], 1);
    const long n = std::atol(argv[3]);
    const std::vector<ComuneRecord> rows = generated_rows();
    mirn::extract::resolve_comune(rows[1].nome);  // the one load
    std::size_t found = 0;
    const auto start = Clock::now();
    for (long i = 0; i < n; ++i) {
      const ComuneRecord& row = rows[static_cast<std::size_t>(i * 7919) % kRows];
      found += mirn::extract::resolve_comune(row.nome).cc == row.cc;
    }
    std::printf("%.3f\n", ms_since(start) * 1000.0 / static_cast<double>(n));
    return found == static_cast<std::size_t>(n) ? 0 : 1;
  }
  if (mode == "hints" && argc == 4) {
    const std::string text = long_note(static_cast<std::size_t>(std::atof(argv[2]) * 1'000'000));
    double best = 1e300;
    for (int r = 0; r < std::atoi(argv[3]); ++r) {
      const auto start = Clock::now();
      const auto bundle = mirn::extract::parse_intake_text(text, "bench");
      best = std::min(best, ms_since(start));
      if (bundle.raw_places.empty()) return 1;
    }
    std::printf("%.3f %.1f\n", best, static_cast<double>(text.size()) / 1e6 / (best / 1000.0));
    return 0;
  }
  if (mode == "notes" && argc == 4) {
    const long n = std::atol(argv[3]);
    for (long i = 0; i < n; ++i) {
      mirn::fs::Env::posix().write_atomic(std::filesystem::path(argv[2]) / ("note-" + std::to_string(i) + ".txt"),
                                          note_text(static_cast<std::size_t>(i)));
    }
    return 0;
  }
  return usage();
}
