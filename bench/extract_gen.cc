// Data and in-process timings for the offline document tools' benchmarks.
//
//   extract_gen typical COUNT           parse_website_paste over COUNT generated pastes of 0.5-8 KB: "<KB/s> <KB>"
//   extract_gen one                     median ms for one generated typical paste of 1 MiB
//   extract_gen shapes                  the names of the hostile shapes
//   extract_gen shape NAME BYTES        median ms for one hostile paste of that shape and size
//   extract_gen paste BYTES OUT         writes a typical paste of about BYTES to OUT
//   extract_gen codes COUNT OUT         COUNT codici fiscali, one a line: half valid, mixed case, blanks and dots
//   extract_gen validate FILE           validate_cf over the codes of FILE: "<codes/s> <valid>"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "extract/codice_fiscale.h"
#include "extract/website_paste.h"
#include "median.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Site pastes as users copy them: a person page or search hit, some
// narrative, navigation noise.
class Pastes {
 public:
  // A fixed seed gives the same sequence of pastes.
  explicit Pastes(unsigned seed) : rng_(seed) {}

  // Whole blocks are appended until the size is reached, so the result overshoots by up to one
  // block. A size of 0 gives an empty paste.
  std::string paste(std::size_t bytes) {
    std::string out;
    while (out.size() < bytes) {
      out += block();
      out += '\n';
    }
    return out;
  }

 private:
  // Picks an option by the generator's value modulo the option count.
  const char* any(std::initializer_list<const char*> options) { return *(options.begin() + rng_() % options.size()); }
  std::string name() {
    return std::string(any({"Marco", "Maria", "Giuseppe", "Anna", "Niccolò"})) + " " +
           any({"Rossi", "Bianchi", "De Luca", "Esposito", "Greco"});
  }
  // Years run from 1850 to 1929.
  std::string year() { return std::to_string(1850 + rng_() % 80); }
  // The middle part may be empty, which gives for example "Bari, Italia".
  std::string place() {
    return std::string(any({"Castellaneta", "Bari", "Padula", "Forlì", "L'Aquila"})) + ", " +
           any({"Taranto, ", "Salerno, ", "", "Puglia, "}) + any({"Italy", "Italia"});
  }

  // Six block shapes, picked by rng_() % 6: a list-style person card, labelled fields joined by a
  // bullet, a narrative sentence, a fixed line of navigation noise, an obituary, and a residence
  // line with a numbered identifier.
  std::string block() {
    switch (rng_() % 6) {
      case 0:
        return name() + "\nBirth\n" + any({"", "about "}) + year() + "\n" + place() + "\nDeath\n" + year() + "\n";
      case 1:
        return "Name: " + name() + "\nBirth: " + std::to_string(1 + rng_() % 28) + " May " + year() + " • " + place() +
               "\nFather: " + name() + "\nMother: " + name() + "\n";
      case 2:
        return name() + " was born in " + place() + " and emigrated to New York, New York, United States in " + year() +
               ", son of " + name() + " and " + name() + ". He worked as a tailor.\n";
      case 3:
        return "Search results · Records · View Record · Share · Family Tree · Memories\n";
      case 4:
        return "Obituary\nMarch 3, " + year() + "\nNewark, New Jersey\nChildren: " + name() + ", " + name() + "\n";
      default:
        return "Residence: " + place() + "\nSources (3) · Collaborate · " + name() + " " + year() + "–" + year() +
               " • LZ" + std::to_string(rng_() % 10000) + "\n";
    }
  }

  std::mt19937 rng_;
};

// Units are appended until the string reaches the size, then it is cut to exactly that size, so
// the last unit may be partial. For example, "Aa " at 7 bytes gives "Aa Aa A". The reserve covers
// the one-unit overshoot.
std::string repeat(std::string_view unit, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) out += unit;
  out.resize(bytes);
  return out;
}

// Shapes that would cost the square of their length under a careless pattern.
const std::map<std::string, std::function<std::string(std::size_t)>>& shapes() {
  // Built once on first use. Where a lambda adds a prefix, it subtracts a count from n. For
  // "birth-blank-lines", the 10 bytes of "Birth 1890" plus n - 10 newlines come to exactly n.
  static const std::map<std::string, std::function<std::string(std::size_t)>> all = {
      {"one-line", [](std::size_t n) { return repeat("Marco Rossi of Bari 1890 ", n); }},
      {"comma-chain", [](std::size_t n) { return repeat("Aaa, bbb ccc, ", n); }},
      {"capital-chain", [](std::size_t n) { return repeat("Aaa Bbb, Ccc Ddd, ", n); }},
      {"upper-word", [](std::size_t n) { return repeat("A", n); }},
      {"capital-word", [](std::size_t n) { return "M" + repeat("a", n - 1); }},
      {"letter-digit-word", [](std::size_t n) { return repeat("A1", n); }},
      {"capital-words", [](std::size_t n) { return repeat("Aa ", n); }},
      {"son-of-lines", [](std::size_t n) { return repeat("son of Carlo Rossi and\n", n); }},
      {"birth-bullet-lines", [](std::size_t n) { return repeat("Birth • 12 May 1890 • Bari, Italy\n", n); }},
      {"name-lines", [](std::size_t n) { return repeat("Name:\n", n); }},
      {"birth-blank-lines", [](std::size_t n) { return "Birth 1890" + repeat("\n", n - 10); }},
      {"blanks-inside", [](std::size_t n) { return "a" + repeat(" ", n - 2) + "b"; }},
      {"for-cues", [](std::size_t n) { return repeat("for ", n); }},
      {"born-cues", [](std::size_t n) { return repeat("b.b", n); }},
      {"digit-blanks", [](std::size_t n) { return repeat("1 ", n); }},
      {"month-words", [](std::size_t n) { return repeat("May ", n); }},
      {"birth-segments", [](std::size_t n) { return "Birth • " + repeat("a, b|", n - 9); }},
      {"birth-parts", [](std::size_t n) { return "Birth: 1890" + repeat(" • Bari 1890", n - 11); }},
      {"name-blanks", [](std::size_t n) { return "Name:" + repeat(" ", n - 5); }},
      {"noise-lines", [](std::size_t n) { return repeat("Sexton Rossi\n", n); }},
      {"dash-lines", [](std::size_t n) { return repeat("Marco Rossi - - - - - -\n", n); }},
  };
  return all;
}

// The median of a few runs: one run on a shared machine says little.
double time_parse(const std::string& text) {
  // A parse that yields no confidence notes aborts the run instead of reporting a time.
  return mirn::bench::median_ms(5, [&] {
    if (mirn::extract::parse_website_paste(text).confidence_notes.empty()) std::abort();
  });
}

// A valid code's body from a counter; the check letter makes it whole.
std::string code_body(std::mt19937& rng) {
  // Builds the 15-character body: six letters, two digits, a letter from this 12-letter table, a
  // digit from 0 to 6, a digit, a letter and three digits. The generator is passed by reference,
  // so successive calls continue one sequence.
  static const char kMonths[] = "ABCDEHLMPRST";
  std::string body;
  for (int i = 0; i < 6; ++i) body += static_cast<char>('A' + rng() % 26);
  body += static_cast<char>('0' + rng() % 10);
  body += static_cast<char>('0' + rng() % 10);
  body += kMonths[rng() % 12];
  body += static_cast<char>('0' + rng() % 7);
  body += static_cast<char>('0' + rng() % 10);
  body += static_cast<char>('A' + rng() % 26);
  for (int i = 0; i < 3; ++i) body += static_cast<char>('0' + rng() % 10);
  return body;
}

int usage() {
  std::fputs(
      "usage: extract_gen typical COUNT | one | shapes | shape NAME BYTES | paste BYTES OUT | codes COUNT OUT | "
      "validate FILE\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  // Fixed seeds make the same COUNT give the same pastes. Each target size lies between 512 and
  // 8191 bytes. Generation happens before the clock starts, so only parsing is timed, and any
  // paste without notes exits with 1.
  if (a.size() == 2 && a[0] == "typical") {
    Pastes gen(1234);
    std::mt19937 sizes(99);
    std::vector<std::string> pastes;
    std::size_t bytes = 0;
    for (long i = 0; i < std::atol(a[1].c_str()); ++i) {
      pastes.push_back(gen.paste(512 + sizes() % (8192 - 512)));
      bytes += pastes.back().size();
    }
    const auto start = Clock::now();
    for (const std::string& p : pastes) {
      if (mirn::extract::parse_website_paste(p).confidence_notes.empty()) return 1;
    }
    const double ms = ms_since(start);
    // Prints throughput and the total in KiB. For example, 4096 KiB parsed in 500 ms prints 8192
    // and 4096.
    std::printf("%.0f %.0f\n", bytes / 1024.0 / (ms / 1000), bytes / 1024.0);
    return 0;
  }
  if (a.size() == 1 && a[0] == "one") {
    // Aims 8192 bytes below PASTE_MAX_BYTES, so the overshoot of the last block keeps the paste
    // within that maximum.
    std::printf("%.1f\n", time_parse(Pastes(7).paste(mirn::extract::PASTE_MAX_BYTES - 8192)));
    return 0;
  }
  if (a.size() == 1 && a[0] == "shapes") {
    for (const auto& [name, make] : shapes()) std::printf("%s\n", name.c_str());
    return 0;
  }
  if (a.size() == 3 && a[0] == "shape") {
    const auto it = shapes().find(a[1]);
    // An unknown shape name prints usage and exits with 2.
    if (it == shapes().end()) return usage();
    std::printf("%.2f\n", time_parse(it->second(std::strtoul(a[2].c_str(), nullptr, 10))));
    return 0;
  }
  if (a.size() == 3 && a[0] == "paste") {
    std::ofstream(a[2], std::ios::binary) << Pastes(3).paste(std::strtoul(a[1].c_str(), nullptr, 10));
    return 0;
  }
  if (a.size() == 3 && a[0] == "codes") {
    // A fixed seed makes the same COUNT give the same file.
    std::mt19937 rng(42);
    std::ofstream out(a[2], std::ios::binary);
    for (long i = 0; i < std::atol(a[1].c_str()); ++i) {
      std::string code = code_body(rng);
      // The check letter completes the code. On every odd-numbered line it is then moved one
      // letter forward, wrapping Z to A, so half of the codes carry a wrong check letter.
      code += mirn::extract::expected_cf_check_letter(code);
      if (i % 2 == 1) code.back() = static_cast<char>('A' + (code.back() - 'A' + 1) % 26);
      // About half of the codes are lowercased. About a third get a blank before their seventh
      // character and a third get a dot before their fourth. When both happen, the dot goes in
      // second, so it pushes the blank to index 7.
      if (rng() % 2) {
        for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      if (rng() % 3 == 0) code.insert(6, " ");
      if (rng() % 3 == 0) code.insert(3, ".");
      out << code << '\n';
    }
    return 0;
  }
  if (a.size() == 2 && a[0] == "validate") {
    std::ifstream in(a[1], std::ios::binary);
    std::vector<std::string> codes;
    // All lines are read before the clock starts, so the file read is not timed.
    for (std::string line; std::getline(in, line);) codes.push_back(line);
    const auto start = Clock::now();
    std::size_t valid = 0;
    for (const std::string& code : codes) valid += mirn::extract::validate_cf(code).ok ? 1 : 0;
    const double ms = ms_since(start);
    // Codes per second, then the valid count. For example, 1,000,000 codes in 250 ms print
    // 4000000.
    std::printf("%.0f %zu\n", codes.size() / (ms / 1000), valid);
    return 0;
  }
  // Any other command or argument count prints usage and exits with 2.
  return usage();
}
