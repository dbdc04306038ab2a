// Seeded random trees through both modes of the site build, judged by a
// checker of its own: it shares no code with the package, reads every file
// of the site, joins continuation lines as a reader does, and decides who is
// living by its own reading of the tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/json.h"
#include "common/testing/harness.h"
#include "share/scrub.h"
#include "share/site.h"

namespace mirn::share {
namespace {

namespace sfs = std::filesystem;

// ---- The checker: plain string work, no regular expressions. ----

int cutoff_year() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900 - 100;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (const char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

struct Fields {
  int level = -1;
  std::string tag;
  std::string value;
};

Fields fields(const std::string& line) {
  Fields f;
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  const std::size_t digits = i;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  if (i == digits || i - digits > 6) return f;
  f.level = std::stoi(line.substr(digits, i - digits));
  while (i < line.size() && line[i] == ' ') ++i;
  if (i < line.size() && line[i] == '@') {
    const std::size_t close = line.find('@', i + 1);
    if (close != std::string::npos) i = close + 1;
    while (i < line.size() && line[i] == ' ') ++i;
  }
  const std::size_t tag = i;
  while (i < line.size() && line[i] != ' ') ++i;
  f.tag = line.substr(tag, i - tag);
  while (i < line.size() && line[i] == ' ') ++i;
  f.value = line.substr(i);
  return f;
}

// The text as a reader sees it: each CONC value straight after the line
// before it, each CONT value after a line feed.
std::string joined(const std::string& text) {
  std::string out;
  int head_level = -1;
  for (const std::string& line : split_lines(text)) {
    const Fields f = fields(line);
    if ((f.tag == "CONC" || f.tag == "CONT") && f.level > head_level && head_level >= 0) {
      out += (f.tag == "CONT" ? "\n" : "") + f.value;
      continue;
    }
    head_level = f.level;
    if (!out.empty()) out += "\n";
    out += line;
  }
  return out;
}

// Digits only, every separator an SSN may hold dropped.
std::string without_separators(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '-' || c == ' ' || c == '\n' || c == '\t' || c == '.' || c == '/') continue;
    // U+2010 to U+2015: E2 80 90 to E2 80 95.
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        static_cast<unsigned char>(text[i + 2]) >= 0x90 && static_cast<unsigned char>(text[i + 2]) <= 0x95) {
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

std::string lower_ascii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct Person {
  bool living = true;
  std::vector<std::string> markers;
};

bool is_marker_start(const std::string& s, std::size_t i) { return s.compare(i, 2, "Qm") == 0; }

std::vector<std::string> markers_in(const std::string& line) {
  std::vector<std::string> found;
  for (std::size_t i = 0; i + 2 <= line.size(); ++i) {
    if (!is_marker_start(line, i)) continue;
    std::size_t end = i + 2;
    while (end < line.size() && line[end] >= 'a' && line[end] <= 'z') ++end;
    if (end - i == 8) found.push_back(line.substr(i, 8));
    i = end;
  }
  return found;
}

// Who is living, by the checker's reading: no death line, and a first birth
// without a year from 1600 to 2099, with "AFT", or with a latest year at or
// past the cut-off.
std::vector<Person> people_of(const std::string& tree) {
  std::vector<Person> people;
  bool in_person = false, dead = false, in_birth = false, birth_done = false;
  int birth_living = 1;  // a person without a dated birth is living
  const auto close = [&] {
    if (!in_person) return;
    people.back().living = !dead && birth_living == 1;
  };
  for (const std::string& line : split_lines(tree)) {
    const Fields f = fields(line);
    if (f.level == 0) {
      close();
      in_person = f.tag == "INDI" && line.find('@') != std::string::npos;
      if (in_person) people.push_back({});
      dead = in_birth = birth_done = false;
      birth_living = 1;
      continue;
    }
    if (!in_person) continue;
    if (f.level == 1 && f.tag.rfind("DEAT", 0) == 0) dead = true;
    if (f.level == 1 || f.level == 0) {
      if (f.tag.rfind("BIRT", 0) == 0 && !birth_done) {
        in_birth = true;
      } else if (in_birth) {
        in_birth = false;
        birth_done = true;
      }
    }
    if (in_birth && f.level == 2 && f.tag.rfind("DATE", 0) == 0) {
      int latest = 0;
      for (std::size_t i = 0; i + 4 <= line.size(); ++i) {
        const std::string w = line.substr(i, 4);
        if (!std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        const int y = std::stoi(w);
        if (y >= 1600 && y <= 2099) latest = std::max(latest, y);
      }
      birth_living =
          lower_ascii(line).find("aft") != std::string::npos || latest == 0 || latest >= cutoff_year() ? 1 : 0;
      in_birth = false;
      birth_done = true;
    }
    for (const std::string& m : markers_in(line)) people.back().markers.push_back(m);
  }
  close();
  return people;
}

struct Plants {
  std::vector<std::string> ssn_digits;
  std::vector<std::string> codici;
  std::vector<std::string> ids;
};

std::map<std::string, std::string> site_files(const sfs::path& dist) {
  std::map<std::string, std::string> files;
  if (!sfs::is_directory(dist)) return files;
  for (const auto& e : sfs::recursive_directory_iterator(dist)) {
    if (e.is_regular_file()) files[sfs::relative(e.path(), dist).string()] = mirn::testing::read_file(e.path());
  }
  return files;
}

// What is wrong with the site that one build left, or nothing.
std::optional<std::string> judge(const std::string& tree, const std::string& mode, const Plants& plants,
                                 const sfs::path& dist, const std::optional<std::string>& failure,
                                 const std::map<std::string, std::string>& before) {
  if (failure) {
    // Only a planted secret id may stop a build: anything else the scan
    // finds is something the scrub let through.
    const std::vector<std::string> hits = split_lines(*failure);
    if (hits.empty() || hits[0] != "Share dist privacy assert FAILED — build blocked:")
      return "the build failed: " + *failure;
    for (std::size_t i = 1; i < hits.size(); ++i) {
      if (hits[i].find(": secret_id leak: ") == std::string::npos) return "the scan stopped the build: " + hits[i];
    }
    if (site_files(dist) != before) return "a failed build changed the site";
    return std::nullopt;
  }
  const std::vector<Person> people = people_of(tree);
  std::size_t living = 0;
  for (const Person& p : people) living += p.living;
  const auto files = site_files(dist);
  const Json record = json::parse(files.at("build.json"));
  if (record["living_count"] != living)
    return "living_count " + record["living_count"].dump() + ", the checker counts " + std::to_string(living);
  for (const auto& [rel, bytes] : files) {
    const std::string text = rel.ends_with(".ged") ? joined(bytes) : bytes;
    const std::string bare = without_separators(text);
    for (const std::string& d : plants.ssn_digits) {
      if (bare.find(d) != std::string::npos) return rel + " keeps the number " + d;
    }
    const std::string low = lower_ascii(text);
    for (const std::string& cf : plants.codici) {
      if (low.find(lower_ascii(cf)) != std::string::npos) return rel + " keeps the codice fiscale " + cf;
    }
    for (const std::string& id : plants.ids) {
      if (text.find(id) != std::string::npos) return rel + " holds the secret id " + id;
    }
    if (mode == "public") {
      for (const Person& p : people) {
        if (!p.living) continue;
        for (const std::string& m : p.markers) {
          if (text.find(m) != std::string::npos) return rel + " names the living person " + m;
        }
      }
    }
  }
  if (mode == "family") {
    const std::string& ged = files.at("tree/family.ged");
    for (const Person& p : people) {
      for (const std::string& m : p.markers) {
        if (ged.find(m) == std::string::npos) return "family mode lost the marker " + m;
      }
    }
  }
  return std::nullopt;
}

// The digits of every full number in a text, by the checker's own reading:
// 3, 2 and 4 ASCII digits with any separators, touching no ASCII letter or digit.
std::vector<std::string> full_numbers(const std::string& text) {
  const auto alnum = [](unsigned char c) { return std::isalnum(c) != 0; };
  const auto separator = [&](std::size_t i) -> std::size_t {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '-' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '.' || c == '/') return 1;
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        static_cast<unsigned char>(text[i + 2]) >= 0x90 && static_cast<unsigned char>(text[i + 2]) <= 0x95)
      return 3;
    return 0;
  };
  std::vector<std::string> found;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i])) || (i > 0 && alnum(static_cast<unsigned char>(text[i - 1]))))
      continue;
    std::string digits;
    std::size_t at = i;
    bool ok = true;
    for (const int group : {3, 2, 4}) {
      if (group != 3) {
        while (at < text.size() && separator(at) > 0) at += separator(at);
      }
      for (int k = 0; k < group; ++k, ++at) {
        if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) ok = false;
        if (!ok) break;
        digits += text[at];
      }
      if (!ok) break;
    }
    if (ok && (at == text.size() || !alnum(static_cast<unsigned char>(text[at])))) found.push_back(digits);
  }
  return found;
}

// ---- The generator. ----

class Gen {
 public:
  explicit Gen(std::uint64_t seed) : rng_(seed) {}

  int below(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  template <class T>
  const T& pick(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(below(static_cast<int>(items.size())))];
  }

  std::string marker() {
    static const std::string letters = "bcdfghjklmnpqrstvwxz";
    std::string m = "Qm";
    for (int i = 0; i < 6; ++i) m += letters[static_cast<std::size_t>(below(20))];
    return m;
  }

  std::string neighbour() { return pick<std::string>({" ", " (", ", ", " é", " ß:", "; ", " [", " "}); }

  // A number in one of the separator forms, remembered.
  std::string ssn() {
    std::string d;
    for (int i = 0; i < 9; ++i) d += static_cast<char>('0' + below(10));
    plants.ssn_digits.push_back(d);
    const std::string sep = pick<std::string>(
        {"", "-", " ", ".", "/", "--", " - ", "\u2010", "\u2011", "\u2012", "\u2013", "\u2014", "\u2015", "  "});
    return d.substr(0, 3) + sep + d.substr(3, 2) + sep + d.substr(5);
  }

  std::string codice() {
    const auto letter = [&] { return static_cast<char>((chance(50) ? 'A' : 'a') + below(26)); };
    const auto digit = [&] { return static_cast<char>('0' + below(10)); };
    std::string cf;
    for (int i = 0; i < 6; ++i) cf += letter();
    cf += {digit(), digit(), letter(), digit(), digit(), letter(), digit(), digit(), digit(), letter()};
    plants.codici.push_back(cf);
    return cf;
  }

  // Free text holding a number, a codice fiscale or a planted id, or none.
  std::string text() {
    std::string t = pick<std::string>({"born in Padula", "see the register", "emigrated", "Müller family"});
    const int what = below(10);
    if (what < 5) t += neighbour() + ssn() + neighbour() + "end";
    if (what == 5) t += " " + codice() + ", ok";
    if (what == 6 && chance(30)) t += " ref " + planted_id();
    return t;
  }

  std::string planted_id() {
    const std::string& id = pick(registry_ids);
    if (std::find(plants.ids.begin(), plants.ids.end(), id) == plants.ids.end()) plants.ids.push_back(id);
    return id;
  }

  // A note line at `level` with its continuation lines, a number sometimes split across them.
  void note(std::vector<std::string>& out, int level, const std::string& tag = "NOTE") {
    const std::string lv = std::to_string(level);
    if (chance(40)) {
      const std::string number = chance(70) ? ssn() : codice();
      const bool cont = chance(30) && number.find_first_of(" -") != std::string::npos;
      std::size_t cut = 1 + static_cast<std::size_t>(below(static_cast<int>(number.size()) - 1));
      while ((static_cast<unsigned char>(number[cut]) & 0xC0) == 0x80) ++cut;
      if (cont) cut = number.find_first_of(" -");
      out.push_back(lv + " " + tag + " split " + number.substr(0, cut));
      const std::string rest = cont ? number.substr(cut + 1) : number.substr(cut);
      out.push_back(std::to_string(level + 1) + (cont ? " CONT " : " CONC ") + rest + " tail");
    } else {
      out.push_back(lv + " " + tag + " " + text());
      if (chance(40)) out.push_back(std::to_string(level + 1) + " CONT " + text());
      if (chance(30)) out.push_back(std::to_string(level + 1) + " CONC " + text());
    }
  }

  std::string birth_date() {
    const int cut = cutoff_year();
    switch (below(7)) {
      case 0:
        return std::to_string(cut + below(5) - 2);
      case 1:
        return "3 MAR " + std::to_string(1500 + below(99));
      case 2:
        return "BET " + std::to_string(cut - 30) + " AND " + std::to_string(cut + below(5) - 2);
      case 3:
        return "AFT " + std::to_string(1800 + below(100));
      case 4:
        return "ABT " + std::to_string(cut - 1 - below(200));
      case 5:
        return "unknown";
      default:
        return std::to_string(cut + 1 + below(80));
    }
  }

  std::string tree() {
    std::vector<std::string> out = {"0 HEAD", "1 SOUR gen", "1 NOTE header " + text()};
    if (chance(30)) out.push_back("1 COPR " + text());
    if (chance(20)) out.push_back("1 FILE /Users/gen/tree.ged");
    const int persons = 1 + below(5);
    for (int i = 1; i <= persons; ++i) {
      const std::string m = marker();
      out.push_back("0 @I" + std::to_string(i) + "@ INDI");
      out.push_back("1 NAME " + m + (chance(30) ? neighbour() + ssn() : "") + " /" + marker() + "/");
      for (const std::string piece : {"GIVN", "SURN", "NICK", "_MARNM", "SPFX", "ROMN"}) {
        if (chance(50)) out.push_back("2 " + piece + " " + m + (chance(20) ? " " + ssn() : ""));
      }
      if (chance(80)) {
        out.push_back("1 BIRT");
        if (chance(85)) out.push_back("2 DATE " + birth_date());
        if (chance(60)) out.push_back("2 PLAC " + text() + " " + m);
        if (chance(30)) note(out, 2);
      }
      if (chance(20)) out.insert(out.end(), {"1 BAPM", "2 PLAC chiesa " + m});
      if (chance(40)) out.insert(out.end(), {"1 DEAT" + std::string(chance(50) ? "" : " Y"), "2 DATE 1950"});
      if (chance(30)) out.insert(out.end(), {"1 RESI", "2 DATE 2001", "2 ADDR via Roma " + m, "3 CONT Padula"});
      if (chance(60)) note(out, 1);
      if (chance(30)) {
        out.insert(out.end(), {"1 SOUR @S1@", "2 PAGE " + text()});
        note(out, 3);
      }
    }
    if (chance(70)) {
      out.insert(out.end(), {"0 @F1@ FAM", "1 HUSB @I1@", "1 MARR", "2 PLAC " + text()});
      note(out, 1);
    }
    out.insert(out.end(), {"0 @S1@ SOUR", "1 TITL " + text()});
    if (chance(50)) note(out, 1);
    out.push_back("0 @N1@ NOTE " + text());
    if (chance(50)) out.push_back("1 CONC " + text());
    out.push_back("0 TRLR");
    std::string t;
    for (const std::string& line : out) t += line + "\n";
    return t;
  }

  Plants plants;
  std::vector<std::string> registry_ids = {"5f0c9a1e-2b7d-4c11-9e3a-7d1b2c3d4e5f", "sid-plain-7"};

 private:
  std::mt19937_64 rng_;
};

// ---- The run. ----

// Durability is not what this test is about: no file or folder is synced,
// so that six hundred builds take seconds.
class UnsyncedFile final : public fs::WritableFile {
 public:
  explicit UnsyncedFile(std::unique_ptr<fs::WritableFile> file) : file_(std::move(file)) {}
  void write(std::string_view bytes) override { file_->write(bytes); }
  void sync() override {}
  void close() override { file_->close(); }
  void set_mode_and_mtime(mode_t mode, const std::timespec& mtime) override { file_->set_mode_and_mtime(mode, mtime); }
  const fs::Path& path() const override { return file_->path(); }

 private:
  std::unique_ptr<fs::WritableFile> file_;
};

class UnsyncedEnv final : public fs::EnvWrapper {
 public:
  UnsyncedEnv() : EnvWrapper(fs::Env::posix()) {}
  std::unique_ptr<fs::WritableFile> create_temp(const fs::Path& dir, std::string_view prefix, mode_t mode) override {
    return std::make_unique<UnsyncedFile>(EnvWrapper::create_temp(dir, prefix, mode));
  }
  void sync_dir(const fs::Path&) override {}
};

class PropertyRun {
 public:
  PropertyRun() {
    vault_.create_project("p");
    Json secrets = Json::array();
    for (const std::string& id : Gen(0).registry_ids) secrets.push_back(Json{{"secret_id", id}, {"last4", "1234"}});
    vault_.dir().write("p/secrets/registry.json", json::pretty(Json{{"secrets", secrets}}));
  }

  std::optional<std::string> check(const std::string& tree, const std::string& mode, const Plants& plants) {
    vault_.dir().write("p/gedcom/truth.ged", tree);
    const sfs::path dist = vault_.project("p") / "share/dist";
    const auto before = site_files(dist);
    std::optional<std::string> failure;
    try {
      build_share(handle_.project("p"), mode);
    } catch (const Error& e) {
      failure = e.what();
    }
    return judge(tree, mode, plants, dist, failure, before);
  }

  // The smallest tree, one line at a time, that still fails the same way.
  std::string shrink(std::string tree, const std::string& mode, const Plants& plants, const std::string& failure) {
    const auto kind = [](const std::string& f) { return f.substr(0, f.find(' ', f.find(' ') + 1)); };
    for (bool smaller = true; smaller;) {
      smaller = false;
      const std::vector<std::string> lines = split_lines(tree);
      for (std::size_t skip = 0; skip < lines.size(); ++skip) {
        std::string candidate;
        for (std::size_t i = 0; i < lines.size(); ++i)
          if (i != skip) candidate += lines[i] + "\n";
        const auto f = check(candidate, mode, plants);
        if (f && kind(*f) == kind(failure)) {
          tree = candidate;
          smaller = true;
          break;
        }
      }
    }
    return tree;
  }

 private:
  mirn::testing::TempVault vault_;
  UnsyncedEnv env_;
  Vault handle_ = vault_.handle(env_);
};

TEST(SiteProperty, RandomTreesNeverLeakInEitherMode) {
  if (std::string_view(MIRN_VIEWER_DIR).empty()) GTEST_SKIP() << "built without the tree viewer";
  PropertyRun run;
  const std::uint64_t base = static_cast<std::uint64_t>(std::random_device{}()) << 16;
  for (std::uint64_t i = 0; i < 300; ++i) {
    const std::uint64_t seed = base + i;
    Gen gen(seed);
    const std::string tree = gen.tree();
    for (const std::string mode : {"family", "public"}) {
      const auto failure = run.check(tree, mode, gen.plants);
      if (!failure) continue;
      FAIL() << "seed " << seed << ", " << mode << " mode: " << *failure << "\nsmallest failing tree:\n"
             << run.shrink(tree, mode, gen.plants, *failure);
    }
  }
}

}  // namespace
}  // namespace mirn::share

namespace mirn::share {
namespace {

// The sample trees of the external suite: imported where the import takes
// them, written straight into the tree where it refuses their stray lines.
TEST(SiteSuite, SampleTreesBuildCleanInBothModes) {
  if (std::string_view(MIRN_VIEWER_DIR).empty()) GTEST_SKIP() << "built without the tree viewer";
  const struct {
    std::string file;
    bool import;
  } trees[] = {{"willis.ged", true},
               {"Harry_Potter.ged", true},
               {"allged.ged", true},
               {"Sopranos.ged", false},
               {"5.5.1_sample_1.ged", false}};
  for (const auto& t : trees) {
    mirn::testing::TempVault vault;
    vault.create_project("p");
    const sfs::path source = mirn::testing::testdata("gedcom/" + t.file);
    if (t.import) {
      const auto run = vault.run({"truth", "import", "--project", "p", source.string()});
      ASSERT_EQ(run.status, 0) << t.file << ": " << run.err;
    } else {
      sfs::copy_file(source, vault.project("p") / "gedcom/truth.ged", sfs::copy_options::overwrite_existing);
    }
    const std::string tree = mirn::testing::read_file(vault.project("p") / "gedcom/truth.ged");
    Plants plants;
    plants.ssn_digits = full_numbers(joined(tree));
    if (t.file == "willis.ged") {
      EXPECT_GE(plants.ssn_digits.size(), 35u);
    }
    UnsyncedEnv env;
    const Vault handle = vault.handle(env);
    for (const std::string mode : {"family", "public"}) {
      std::optional<std::string> failure;
      try {
        build_share(handle.project("p"), mode);
      } catch (const Error& e) {
        failure = e.what();
      }
      EXPECT_EQ(failure, std::nullopt) << t.file << " " << mode;
      const auto wrong = judge(tree, mode, plants, vault.project("p") / "share/dist", failure, {});
      EXPECT_EQ(wrong, std::nullopt) << t.file << " " << mode;
    }
  }
}

// Every file of the suite, whatever its encoding or shape, goes through the
// export in both modes and comes out with a final newline.
TEST(SiteSuite, TheExportReadsEverySampleFile) {
  for (const sfs::path& file : mirn::testing::gedcom_suite_files()) {
    const std::string bytes = mirn::testing::read_file(file);
    for (const std::string mode : {"family", "public"}) {
      const Export out = export_gedcom_text(bytes, mode);
      EXPECT_TRUE(out.body.ends_with("\n")) << file;
      EXPECT_TRUE(full_numbers(joined(out.body)).empty()) << file;
    }
  }
}

}  // namespace
}  // namespace mirn::share
