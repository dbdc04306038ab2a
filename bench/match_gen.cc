// Drivers of the document matcher's benchmarks.
//
//   match_gen ratio [PAIRS]          token-set ratio per pair, median of batches (default 1,000,000)
//   match_gen structure TREE OUT N   a structure.json of N person entities drawn from the tree's names
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "docpipe/names.h"
#include "docpipe/token_set.h"
#include "random.h"

namespace {

using mirn::docpipe::TokenSet;

// Given names for every word but the last, all lowercase ASCII, so a changed letter stays a single
// byte.
constexpr std::string_view kGiven[] = {"giovanni",  "maria",    "giuseppe", "anna",    "antonio",   "rosa",
                                       "francesco", "teresa",   "luigi",    "angela",  "salvatore", "giuseppina",
                                       "vincenzo",  "caterina", "domenico", "carmela", "pietro",    "lucia"};
constexpr std::string_view kSurnames[] = {"rossi",   "russo", "ferrari", "esposito", "bianchi",  "romano",
                                          "colombo", "ricci", "marino",  "greco",    "bruno",    "gallo",
                                          "conti",   "luca",  "mancini", "costa",    "giordano", "rizzo"};

using mirn::bench::Random;

// 2 to 4 words, now and then one letter changed, as recognised names come.
std::string name(Random& random) {
  // below(3) yields 0, 1 or 2, so a name has 2, 3 or 4 words.
  const std::size_t words = 2 + random.below(3);
  std::string out;
  for (std::size_t i = 0; i < words; ++i) {
    if (i > 0) out += ' ';
    // Only the last word is a surname; three words give given, given, surname.
    std::string word(i + 1 == words ? kSurnames[random.below(std::size(kSurnames))]
                                    : kGiven[random.below(std::size(kGiven))]);
    // About one word in four has one position overwritten by a random lowercase letter, which may
    // equal the letter it replaces.
    if (random.below(4) == 0) word[random.below(word.size())] = static_cast<char>('a' + random.below(26));
    out += word;
  }
  return out;
}

// Both sides are built as TokenSets before any timing, so the timed loop measures token_set_ratio
// alone; the fixed-seed generator makes every run compare the same pairs.
int ratio(std::size_t pairs) {
  Random random;
  std::vector<TokenSet> a;
  std::vector<TokenSet> b;
  a.reserve(pairs);
  b.reserve(pairs);
  for (std::size_t i = 0; i < pairs; ++i) {
    a.emplace_back(name(random));
    b.emplace_back(name(random));
  }
  // Batches of 1,000 pairs, each timed as a whole: one clock reading costs
  // about as much as a ratio.
  constexpr std::size_t kBatch = 1000;
  std::vector<double> per_pair_ns;
  double sink = 0;
  // Only whole batches are timed: with 2,500 pairs, batches start at 0 and 1,000 and the last 500
  // pairs are never measured.
  for (std::size_t start = 0; start + kBatch <= pairs; start += kBatch) {
    const auto t = std::chrono::steady_clock::now();
    // Summing the ratios into sink, printed as the checksum, keeps the calls from being optimised
    // away.
    for (std::size_t i = start; i < start + kBatch; ++i) sink += mirn::docpipe::token_set_ratio(a[i], b[i]);
    per_pair_ns.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t).count() /
                          kBatch);
  }
  std::sort(per_pair_ns.begin(), per_pair_ns.end());
  // The median is the middle element of the sorted per-pair times, converted from nanoseconds to
  // microseconds.
  std::printf(
      "token-set ratio over %zu pairs of 2-4-word names, both sides prepared: median %.3f us per pair "
      "(target <= 0.5; checksum %.1f)\n",
      pairs, per_pair_ns[per_pair_ns.size() / 2] / 1000, sink);
  return 0;
}

// JSON string of ASCII or UTF-8 text.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    // Bytes below 0x20 are dropped rather than escaped; the unsigned cast keeps UTF-8 bytes above
    // 0x7f, which a signed char would make negative.
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
  }
  return out + "\"";
}

int structure(const char* tree_path, const char* out_path, std::size_t count) {
  std::ifstream in(tree_path);
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) {
    // A prefix test: only lines starting with level-1 NAME count, and those seven characters are
    // cut off.
    if (line.rfind("1 NAME ", 0) == 0) names.push_back(line.substr(7));
  }
  if (names.empty()) {
    std::cerr << "no names in " << tree_path << "\n";
    return 1;
  }
  std::ostringstream out;
  out << "{\"schema_version\": 1, \"status\": \"PROVISIONAL\", \"entities\": [";
  for (std::size_t i = 0; i < count; ++i) {
    // A fixed stride spreads the picks over the tree: with 100 names, entities 0, 1 and 2 take
    // names 0, 19 and 38.
    std::string span = names[(i * 7919) % names.size()];
    // GEDCOM marks the surname with slashes, which become spaces here.
    std::replace(span.begin(), span.end(), '/', ' ');
    if (i % 3 == 1) span[1] = 'x';  // a recognition slip
    out << (i ? ", " : "") << "{\"kind\": \"person_or_place\", \"span\": " << quoted(span)
        << ", \"confidence\": \"medium\", \"status\": \"PROVISIONAL\"}";
  }
  out << "]}\n";
  std::ofstream(out_path) << out.str();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "ratio") return ratio(args.size() > 1 ? std::stoul(args[1]) : 1000000);
  // The paths are passed straight from argv; only the count is converted.
  if (args.size() == 4 && args[0] == "structure") return structure(argv[2], argv[3], std::stoul(args[3]));
  std::cerr << "usage: match_gen ratio [PAIRS] | structure TREE OUT N\n";
  return 2;
}
