// Writes a generated GEDCOM tree for the benchmarks: persons with names,
// births, deaths, places and notes continued by CONC and CONT lines, and
// families with marriages and children. The same count gives the same file.
//
//   gedcom_gen [--living PCT] [--ssn PCT] OUT.ged [PERSONS]   (default 100000)
//     --living: that share of persons born within the last century, never dead
//     --ssn: that share with a full social security number in a note
//     (without either, the file is the same as it always was)
//   gedcom_gen --time FILE [ROUNDS]   parse plus format in this process, in MB/s
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs.h"
#include "random.h"
#include "truth/gedcom.h"

namespace {

// Men's and women's names alternate.
constexpr std::string_view kGiven[] = {"Giovanni",  "Maria",    "Giuseppe", "Anna",   "Antonio",   "Rosa",
                                       "Francesco", "Teresa",   "Luigi",    "Angela", "Salvatore", "Giuseppina",
                                       "Vincenzo",  "Caterina", "Domenico", "Carmela"};
constexpr std::string_view kSurnames[] = {"Rossi",   "Russo",   "Ferrari", "Esposito", "Bianchi",  "Romano",
                                          "Colombo", "Ricci",   "Marino",  "Greco",    "Bruno",    "Gallo",
                                          "Conti",   "De Luca", "Mancini", "Costa",    "Giordano", "Rizzo"};
constexpr std::string_view kPlaces[] = {"Padula, Salerno, Campania, Italia",
                                        "Castelnuovo di Porto, Roma, Lazio, Italia",
                                        "Caltanissetta, Caltanissetta, Sicilia, Italia",
                                        "Bagnoli Irpino, Avellino, Campania, Italia",
                                        "Montemurro, Potenza, Basilicata, Italia",
                                        "Sant'Agata di Puglia, Foggia, Puglia, Italia",
                                        "Cosenza, Cosenza, Calabria, Italia",
                                        "Brooklyn, Kings, New York, USA"};
constexpr std::string_view kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
constexpr std::string_view kNoteWords[] = {"baptised", "in",      "the",       "parish",    "church",    "of",
                                           "San",      "Michele", "according", "to",        "the",       "register",
                                           "kept",     "by",      "the",       "priest",    "emigrated", "from",
                                           "Napoli",   "aboard",  "a",         "steamship", "in",        "spring"};

using mirn::bench::Random;

template <std::size_t N>
std::string_view pick(Random& rng, const std::string_view (&items)[N]) {
  return items[rng.below(N)];
}

std::string date(Random& rng, int year) {
  return std::to_string(1 + rng.below(28)) + " " + std::string(pick(rng, kMonths)) + " " + std::to_string(year);
}

std::string words(Random& rng, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ' ';
    out += pick(rng, kNoteWords);
  }
  return out;
}

void event(std::string& out, Random& rng, std::string_view tag, int year) {
  out += "1 ";
  out += tag;
  out += "\n2 DATE " + date(rng, year) + "\n2 PLAC " + std::string(pick(rng, kPlaces)) + "\n";
}

std::string xref(char kind, std::size_t n) { return "@" + std::string(1, kind) + std::to_string(n) + "@"; }

struct Shares {
  unsigned living = 0;
  unsigned ssn = 0;
};

// A number in the shape of a social security number, in one of its written forms.
std::string ssn(Random& rng) {
  std::string d;
  for (int i = 0; i < 9; ++i) d += static_cast<char>('0' + rng.below(10));
  constexpr std::string_view kSeparators[] = {"-", " ", ".", ""};
  const std::string sep(kSeparators[rng.below(std::size(kSeparators))]);
  return d.substr(0, 3) + sep + d.substr(3, 2) + sep + d.substr(5);
}

// Persons come in threes: husband, wife and their child, one family each.
std::string generate(std::size_t persons, const Shares& shares) {
  Random rng;
  std::string out = "0 HEAD\n1 SOUR gedcom_gen\n1 GEDC\n2 VERS 5.5.1\n2 FORM LINEAGE-LINKED\n1 CHAR UTF-8\n";
  for (std::size_t i = 0; i < persons; ++i) {
    const std::size_t family = i / 3;
    const bool child = i % 3 == 2;
    const bool woman = i % 3 == 1 || (child && rng.chance(50));
    const std::string given(kGiven[2 * rng.below(std::size(kGiven) / 2) + (woman ? 1 : 0)]);
    const std::string surname(pick(rng, kSurnames));
    int born = 1820 + static_cast<int>(rng.below(100));
    // The extra draws happen only when asked for, so that the default tree never changes.
    const bool living = shares.living > 0 && rng.chance(shares.living);
    if (living) born = 1940 + static_cast<int>(rng.below(80));
    out += "0 " + xref('I', i) + " INDI\n1 NAME " + given + " /" + surname + "/\n2 GIVN " + given + "\n2 SURN " +
           surname + "\n1 SEX " + (woman ? "F" : "M") + "\n";
    event(out, rng, "BIRT", born);
    if (rng.chance(45) && !living) event(out, rng, "DEAT", born + 20 + static_cast<int>(rng.below(70)));
    if (shares.ssn > 0 && rng.chance(shares.ssn)) out += "1 NOTE SSN " + ssn(rng) + " on the naturalisation record\n";
    out += std::string("1 ") + (child ? "FAMC " : "FAMS ") + xref('F', family) + "\n";
    if (rng.chance(20)) {
      out += "1 NOTE " + words(rng, 10) + "\n2 CONC " + words(rng, 8) + "\n2 CONT " + words(rng, 9) + "\n";
    }
  }
  for (std::size_t f = 0; f * 3 < persons; ++f) {
    out += "0 " + xref('F', f) + " FAM\n1 HUSB " + xref('I', 3 * f) + "\n1 WIFE " + xref('I', 3 * f + 1) + "\n1 CHIL " +
           xref('I', 3 * f + 2) + "\n";
    event(out, rng, "MARR", 1840 + static_cast<int>(rng.below(90)));
  }
  return out + "0 TRLR\n";
}

int write_tree(const char* path, std::size_t persons, const Shares& shares) {
  const std::string text = generate(persons, shares);
  std::ofstream(path, std::ios::binary) << text;
  std::printf("generated %zu persons, %zu families: %.1f MB\n", persons, (persons + 2) / 3, text.size() / 1e6);
  return 0;
}

int time_parse_format(const char* path, int rounds) {
  const std::string text = mirn::fs::Env::posix().read_file(path);
  std::vector<double> seconds;
  std::size_t written = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    const mirn::truth::GedcomDocument document = mirn::truth::parse_gedcom(text);
    written = mirn::truth::format_gedcom(document).size();
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  // The first round also pays for the fresh memory that a new process would.
  const double first = seconds.front();
  std::sort(seconds.begin(), seconds.end());
  const double median = seconds[seconds.size() / 2];
  const double mb = text.size() / 1e6;
  std::printf("parse+format: %.1f MB, median of %d rounds %.3f s = %.0f MB/s; first round %.3f s = %.0f MB/s%s\n", mb,
              rounds, median, mb / median, first, mb / first,
              written == text.size() ? "" : " (output differs in size)");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "--time")
    return time_parse_format(argv[2], args.size() > 2 ? std::atoi(argv[3]) : 5);
  Shares shares;
  std::vector<const char*> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if ((a == "--living" || a == "--ssn") && i + 1 < argc) {
      const auto pct = static_cast<unsigned>(std::min(100, std::max(0, std::atoi(argv[++i]))));
      (a == "--living" ? shares.living : shares.ssn) = pct;
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (rest.empty() || std::string_view(rest[0]).starts_with("-")) {
    std::cerr << "usage: gedcom_gen [--living PCT] [--ssn PCT] OUT.ged [PERSONS]\n";
    return 2;
  }
  return write_tree(rest[0], rest.size() > 1 ? static_cast<std::size_t>(std::stoul(rest[1])) : 100000, shares);
}
