// Seeded random trees through both modes of the privacy scrub and the leak
// scan, judged by a checker of its own: it shares no code with the package,
// reads every file as a reader does (continuation lines joined, separators,
// invisible characters and letter case ignored) and decides who is living
// by its own reading of the tree. A thousand trees go through the scrub and
// the scan in this process, a few more through the real `mirn share build`.
// MIRN_PROPERTY_SEED=<n> repeats a run; a failure prints its seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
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
#include "common/text.h"
#include "share/leak_scan.h"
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

std::string lower_ascii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct Fields {
  int level = -1;
  std::string tag;  // in upper case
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
  for (std::size_t k = tag; k < i; ++k) f.tag += static_cast<char>(std::toupper(static_cast<unsigned char>(line[k])));
  while (i < line.size() && line[i] == ' ') ++i;
  f.value = line.substr(i);
  return f;
}

bool begins(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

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

// What a planted number, code or id may hold besides its digits and
// letters, and the invisible characters that may stand anywhere in it.
const std::vector<std::string>& separators() {
  static const std::vector<std::string> all = {"-",      " ",      "\n",     "\t",     ".",      "/",
                                               "_",      ":",      ",",      "\u2010", "\u2011", "\u2012",
                                               "\u2013", "\u2014", "\u2015", "\u2212", "\u00A0", "\u3000",
                                               "\u200B", "\u200C", "\u200D", "\u2060", "\uFEFF", "\u00AD"};
  return all;
}

// The text without any of them, full-width digits as ASCII, in lower case:
// a planted item shows in it as its bare characters whatever way it was
// written.
std::string bare(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool skipped = false;
    for (const std::string& s : separators()) {
      if (text.compare(i, s.size(), s) == 0) {
        i += s.size();
        skipped = true;
        break;
      }
    }
    if (skipped) continue;
    // Full-width digits: EF BC 90 to EF BC 99.
    if (i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xEF &&
        static_cast<unsigned char>(text[i + 1]) == 0xBC && static_cast<unsigned char>(text[i + 2]) >= 0x90 &&
        static_cast<unsigned char>(text[i + 2]) <= 0x99) {
      out += static_cast<char>('0' + (static_cast<unsigned char>(text[i + 2]) - 0x90));
      i += 3;
      continue;
    }
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    ++i;
  }
  return out;
}

// Who is living, by the checker's reading, in the order of the person
// records: no death line, and a first birth without a year from 1600 to
// 2099, with "AFT", or with a latest year at or past the cut-off.
std::vector<bool> living_of(const std::string& tree) {
  std::vector<bool> living;
  bool in_person = false, dead = false, in_birth = false, birth_done = false, birth_living = true;
  const auto close = [&] {
    if (in_person) living.push_back(!dead && birth_living);
  };
  for (const std::string& line : split_lines(tree)) {
    const Fields f = fields(line);
    if (f.level == 0) {
      close();
      in_person = f.tag == "INDI" && line.find('@') != std::string::npos;
      dead = in_birth = birth_done = false;
      birth_living = true;
      continue;
    }
    if (!in_person) continue;
    if (f.level == 1 && begins(f.tag, "DEAT")) dead = true;
    if (f.level == 1) {
      if (begins(f.tag, "BIRT") && !birth_done) {
        in_birth = true;
      } else if (in_birth) {
        in_birth = false;
        birth_done = true;
      }
    }
    if (in_birth && f.level == 2 && begins(f.tag, "DATE")) {
      int latest = 0;
      for (std::size_t i = 0; i + 4 <= line.size(); ++i) {
        const std::string w = line.substr(i, 4);
        if (!std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        const int y = std::stoi(w);
        if (y >= 1600 && y <= 2099) latest = std::max(latest, y);
      }
      birth_living = lower_ascii(line).find("aft") != std::string::npos || latest == 0 || latest >= cutoff_year();
      in_birth = false;
      birth_done = true;
    }
  }
  close();
  return living;
}

struct Person {
  std::string primary;             // the given name of the first NAME line
  std::vector<std::string> names;  // every name marker of the person
};

// What a generated tree holds that a site may not show.
struct Plants {
  std::vector<Person> people;          // in the order of the person records
  std::vector<std::string> numbers;    // nine ASCII digits each
  std::vector<std::string> codici;     // sixteen characters, lower case
  std::vector<std::string> ids;        // as the registry holds them
  std::vector<std::string> private_;   // markers in notes marked "Do not publish" and in paths
  std::vector<std::string> submitter;  // the submitter's markers
  std::vector<std::string> forms;      // every planted number, code and id as written
};

// What is wrong with the published text of one mode, or nothing. `texts`
// are the site's files (relative path, bytes).
std::optional<std::string> judge_texts(const std::map<std::string, std::string>& texts, const std::string& mode,
                                       const Plants& plants, const std::vector<bool>& living) {
  std::set<std::string> forbidden_ids(plants.ids.begin(), plants.ids.end());
  for (const auto& [rel, bytes] : texts) {
    const std::string seen = bare(rel.ends_with(".ged") ? joined(bytes) : bytes);
    const auto holds = [&](const std::string& s) { return seen.find(bare(s)) != std::string::npos; };
    for (const std::string& d : plants.numbers) {
      if (holds(d)) return rel + " keeps the number " + d;
    }
    for (const std::string& cf : plants.codici) {
      if (holds(cf)) return rel + " keeps the codice fiscale " + cf;
    }
    for (const std::string& id : plants.ids) {
      if (holds(id)) return rel + " holds the secret id " + id;
    }
    for (const std::string& m : plants.private_) {
      if (holds(m)) return rel + " shows " + m + ", which was private";
    }
    if (mode != "public") continue;
    for (const std::string& m : plants.submitter) {
      if (holds(m)) return rel + " names the submitter " + m;
    }
    for (std::size_t p = 0; p < plants.people.size() && p < living.size(); ++p) {
      if (!living[p]) continue;
      for (const std::string& m : plants.people[p].names) {
        if (holds(m)) return rel + " names the living person " + m;
      }
    }
  }
  // Nor may the scrub take out more than it must: every dead person keeps
  // their name, and in family mode everyone does.
  const auto tree = texts.find("tree/family.ged");
  if (tree == texts.end()) return "no tree/family.ged";
  const std::string ged = lower_ascii(tree->second);
  for (std::size_t p = 0; p < plants.people.size() && p < living.size(); ++p) {
    if (mode == "public" && living[p]) continue;
    if (ged.find(plants.people[p].primary) == std::string::npos)
      return "the " + mode + " tree lost the name " + plants.people[p].primary;
  }
  return std::nullopt;
}

// A failed build may only have been stopped by a planted secret id.
std::optional<std::string> judge_failure(const std::string& failure, const Plants& plants) {
  const std::vector<std::string> hits = split_lines(failure);
  if (hits.empty() || hits[0] != "Share dist privacy assert FAILED — build blocked:")
    return "the build failed: " + failure;
  if (plants.ids.empty()) return "the scan stopped a build without secret ids: " + failure;
  for (std::size_t i = 1; i < hits.size(); ++i) {
    if (hits[i].find(": secret_id leak: ") == std::string::npos) return "the scan stopped the build: " + hits[i];
  }
  return std::nullopt;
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

  // A tag in upper, lower or mixed case.
  std::string tag(const std::string& upper) {
    std::string t = upper;
    const int form = below(10);
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (form < 3 || (form < 5 && i > 0)) t[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(t[i])));
    }
    return t;
  }
  std::string line(int level, const std::string& upper_tag, const std::string& value = "") {
    return std::to_string(level) + " " + tag(upper_tag) + (value.empty() ? "" : " " + value);
  }

  std::string marker() {
    static const std::string letters = "bcdfghjklmnpqrstvwxz";
    std::string m = "Qm";
    for (int i = 0; i < 6; ++i) m += letters[static_cast<std::size_t>(below(20))];
    return m;
  }

  // Never a digit, so that a planted number touches none.
  std::string neighbour() { return pick<std::string>({" ", " (", ", ", " é", " ß:", "; ", " [", " SSN", " n.", " "}); }

  std::string invisible() { return pick<std::string>({"\u200B", "\u200C", "\u200D", "\u2060", "\uFEFF", "\u00AD"}); }

  // A number in one of the forms readers still read as one, remembered.
  std::string number() {
    std::string d;
    for (int i = 0; i < 9; ++i) d += static_cast<char>('0' + below(10));
    plants.numbers.push_back(d);
    std::string digits[9];
    const bool wide = chance(10);
    for (int i = 0; i < 9; ++i) {
      digits[i] = wide ? "\uFF10" : std::string(1, d[static_cast<std::size_t>(i)]);
      if (wide) digits[i][2] = static_cast<char>(static_cast<unsigned char>(digits[i][2]) + (d[i] - '0'));
      // An invisible character may stand even inside a group.
      if (i > 0 && chance(3)) digits[i] = invisible() + digits[i];
    }
    const std::string sep = pick<std::string>(
        {"",       "-", " ", ".", "/",  "--",     " - ",    "\u2010", "\u2011", "\u2012", "\u2013",  "\u2014", "\u2015",
         "\u2212", "_", ":", ",", ", ", "\u200B", "\u2060", "\uFEFF", "\u00A0", "\u3000", "-\u200B", "  "});
    std::string form;
    for (int i = 0; i < 9; ++i) form += (i == 3 || i == 5 ? sep : "") + digits[i];
    // Glued to letters, as in "SSN987-65-4331".
    if (chance(15)) form = "SSN" + form;
    if (chance(10)) form += "x";
    plants.forms.push_back(form);
    return form;
  }

  std::string codice() {
    const auto letter = [&] { return static_cast<char>((chance(50) ? 'A' : 'a') + below(26)); };
    const auto digit = [&] { return static_cast<char>('0' + below(10)); };
    std::string cf;
    for (int i = 0; i < 6; ++i) cf += letter();
    cf += {digit(), digit(), letter(), digit(), digit(), letter(), digit(), digit(), digit(), letter()};
    plants.codici.push_back(lower_ascii(cf));
    std::string form = cf;
    switch (below(4)) {
      case 0:  // as printed on the card
        form = cf.substr(0, 3) + " " + cf.substr(3, 3) + " " + cf.substr(6, 5) + " " + cf.substr(11);
        break;
      case 1:
        form = cf.substr(0, 6) + pick<std::string>({"\u00A0", "\u200B", "  "}) + cf.substr(6);
        break;
      default:
        break;
    }
    plants.forms.push_back(form);
    return form;
  }

  std::string secret_id() {
    std::string id = pick(registry_ids);
    if (std::find(plants.ids.begin(), plants.ids.end(), id) == plants.ids.end()) plants.ids.push_back(id);
    if (chance(20)) {
      for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (chance(20)) {
      std::string dashed;
      for (const char c : id) dashed += c == '-' ? std::string("\u2010") : std::string(1, c);
      id = dashed;
    }
    plants.forms.push_back(id);
    return id;
  }

  std::string filler() {
    return pick<std::string>({"born in Padula", "see the register", "emigrated", "Müller family"});
  }

  // Free text holding a number, a codice fiscale or a secret id, or none.
  std::string text() {
    std::string t = filler();
    const int what = below(10);
    if (what < 4) t += neighbour() + number() + neighbour() + "end";
    if (what == 4) t += " " + codice() + ", ok";
    if (what == 5 && chance(15)) t += " ref " + secret_id() + " ok";
    return t;
  }

  // The value as a unit: a head line and continuation lines that a reader
  // joins back into it, cut at random places (CONC) or at blanks (CONT).
  std::vector<std::string> unit(int level, const std::string& upper_tag, const std::string& value) {
    std::vector<std::string> cuts;
    std::string rest = value;
    while (rest.size() > 1 && cuts.size() < 3 && chance(cuts.empty() ? 45 : 25)) {
      std::size_t at = 1 + static_cast<std::size_t>(below(static_cast<int>(rest.size()) - 1));
      while (at < rest.size() && (static_cast<unsigned char>(rest[at]) & 0xC0) == 0x80) ++at;
      if (at >= rest.size()) break;
      // A reader drops the blanks that begin a continuation's value.
      if (starts_blank(rest.substr(at))) continue;
      cuts.push_back(rest.substr(0, at));
      rest = rest.substr(at);
    }
    cuts.push_back(rest);
    std::vector<std::string> out = {line(level, upper_tag, cuts[0])};
    for (std::size_t i = 1; i < cuts.size(); ++i) {
      // A cut after a blank may be a line break instead.
      std::string piece = cuts[i];
      std::string before = out.back();
      if (before.ends_with(" ") && chance(50) && !starts_blank(piece)) {
        out.back().pop_back();
        out.push_back(line(level + 1, "CONT", piece));
      } else {
        out.push_back(line(level + 1, "CONC", piece));
      }
    }
    return out;
  }

  static bool starts_blank(const std::string& s) {
    return s.starts_with(" ") || s.starts_with("\u00A0") || s.starts_with("\u3000") || s.starts_with("\t");
  }

  void add(std::vector<std::string>& out, const std::vector<std::string>& lines) {
    out.insert(out.end(), lines.begin(), lines.end());
  }

  // A note marked private in one of the ways people write it, its text a
  // private marker.
  std::vector<std::string> private_note(int level) {
    const std::string m = marker();
    plants.private_.push_back(m);
    const std::string mark = pick<std::string>({"Do not publish", "DO NOT PUBLISH", "do not publish", "Do-not-publish",
                                                "Do not\u00A0publish", "Do not  publish"});
    return unit(level, "NOTE", chance(50) ? mark + ": " + m + " " + text() : m + " is private, " + mark);
  }

  std::string path() {
    const std::string m = marker();
    plants.private_.push_back(m);
    return pick<std::string>({"C:\\Users\\" + m + "\\My Documents\\tree.ged", "\\\\nas\\" + m + " share\\scan.jpg",
                              "/Users/" + m + "/tree.ged", "D:\\Family " + m + "\\x.jpg"});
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

  // Some name of a person of the tree, for the text of other records.
  std::string someone() {
    const Person& p = pick(plants.people);
    return pick(p.names);
  }

  void person(std::vector<std::string>& out, int n) {
    Person p;
    p.primary = lower_ascii(marker());
    const auto name = [&] {
      const std::string m = marker();
      p.names.push_back(lower_ascii(m));
      return m;
    };
    const std::string given = p.primary;
    p.names.push_back(given);
    const std::string surname = name();
    out.push_back("0 @I" + std::to_string(n) + "@ " + tag("INDI"));
    out.push_back(line(1, "NAME", given + (chance(30) ? neighbour() + number() : "") + " /" + surname + "/"));
    for (const std::string piece : {"GIVN", "SURN", "NICK", "_MARNM", "SPFX", "ROMN"}) {
      if (chance(40)) add(out, unit(2, piece, name() + (chance(20) ? " " + number() : "")));
    }
    if (chance(30)) out.push_back(line(1, "NAME", name() + " /" + surname + "/"));
    for (const std::string other : {"ALIA", "_AKA", "_MARNM", "NICK"}) {
      if (chance(25)) add(out, unit(1, other, name() + " " + name()));
    }
    out.push_back(line(1, "SEX", pick<std::string>({"M", "F"})));
    if (chance(80)) {
      out.push_back(line(1, "BIRT"));
      if (chance(85)) out.push_back(line(2, "DATE", birth_date()));
      if (chance(60)) out.push_back(line(2, "PLAC", text() + " " + given));
      if (chance(30)) add(out, unit(2, "NOTE", text()));
    }
    if (chance(20)) out.insert(out.end(), {line(1, "BAPM"), line(2, "PLAC", "chiesa " + given)});
    if (chance(40)) out.insert(out.end(), {line(1, "DEAT") + (chance(50) ? "" : " Y"), line(2, "DATE", "1950")});
    if (chance(30)) add(out, unit(1, "OCCU", "teacher, " + given + " " + text()));
    if (chance(30)) {
      out.insert(out.end(), {line(1, "RESI"), line(2, "DATE", "2001")});
      add(out, unit(2, "ADDR", "via Roma " + given));
    }
    if (chance(30)) {
      out.insert(out.end(), {line(1, "EVEN"), line(2, "TYPE", given + " graduated"), line(2, "DATE", "2010")});
    }
    if (chance(30)) {
      out.push_back(line(1, "OBJE"));
      out.push_back(line(2, "FILE", chance(30) ? path() : "photos/" + given + ".jpg"));
      add(out, unit(2, "TITL", given + " at the sea"));
    }
    if (chance(25)) out.push_back(line(1, "EMAIL", given + "@example.org"));
    if (chance(25)) out.push_back(line(1, "PHON", "+39 089 " + std::to_string(100000 + below(900000))));
    if (chance(25)) add(out, unit(1, "ADDR", "piazza " + surname + " 3, Padula"));
    if (chance(60)) add(out, unit(1, "NOTE", chance(50) ? text() : given + " " + text()));
    if (chance(15)) add(out, private_note(1));
    if (chance(30)) {
      out.push_back(line(1, "SOUR", "@S1@"));
      add(out, unit(2, "PAGE", chance(40) ? "act of " + given : text()));
    }
    if (n > 1) out.push_back(line(1, "FAMC", "@F1@"));
    plants.people.push_back(p);
  }

  std::string tree() {
    std::vector<std::string> out = {"0 HEAD", line(1, "SOUR", "gen"), line(1, "SUBM", "@U1@")};
    add(out, unit(1, "NOTE", "header " + text()));
    if (chance(30)) out.push_back(line(1, "COPR", text()));
    if (chance(20)) out.push_back(line(1, "FILE", path()));
    if (chance(10)) add(out, private_note(1));
    // The submitter: most often the living researcher.
    const std::string sub = marker();
    plants.submitter.push_back(lower_ascii(sub));
    out.push_back("0 @U1@ " + tag("SUBM"));
    out.push_back(line(1, "NAME", sub + " /Ricercatrice/"));
    out.push_back(line(1, "EMAIL", sub + "@example.org"));
    out.push_back(line(1, "PHON", "+39 089 555 0100"));
    add(out, unit(1, "ADDR", "via " + sub + " 1, Torino"));
    if (chance(30)) out.push_back(line(1, "_NOTE", "kept by " + sub));
    const int persons = 1 + below(5);
    for (int i = 1; i <= persons; ++i) person(out, i);
    if (chance(80)) {
      out.push_back("0 @F1@ " + tag("FAM"));
      out.push_back(line(1, "HUSB", "@I1@"));
      for (int i = 2; i <= persons; ++i) out.push_back(line(1, "CHIL", "@I" + std::to_string(i) + "@"));
      out.insert(out.end(), {line(1, "MARR"), line(2, "PLAC", text())});
      add(out, unit(1, "NOTE", "wedding of " + someone() + ", " + text()));
      if (chance(20)) add(out, private_note(1));
    }
    out.push_back("0 @S1@ " + tag("SOUR"));
    add(out, unit(1, "TITL", "register of " + someone()));
    if (chance(50)) add(out, unit(1, "NOTE", text()));
    std::vector<std::string> shared = unit(0, "NOTE", "about " + someone() + " " + text());
    shared[0] = "0 @N1@ " + shared[0].substr(2);
    add(out, shared);
    if (chance(20)) {
      std::vector<std::string> note = private_note(0);
      note[0] = "0 @N2@ " + note[0].substr(2);
      add(out, note);
    }
    out.push_back("0 " + tag("TRLR"));
    std::string t;
    for (const std::string& l : out) t += l + "\n";
    return t;
  }

  Plants plants;
  std::vector<std::string> registry_ids = {"5f0c9a1e-2b7d-4c11-9e3a-7d1b2c3d4e5f", "sid-plain-7"};

 private:
  std::mt19937_64 rng_;
};

std::uint64_t run_seed() {
  if (const char* fixed = std::getenv("MIRN_PROPERTY_SEED")) return std::strtoull(fixed, nullptr, 10);
  return static_cast<std::uint64_t>(std::random_device{}()) << 16;
}

// ---- In this process: the scrub, then the scan of what it wrote. ----

// A site folder "/site" in memory that holds one file, tree/family.ged: a
// thousand trees are scanned without touching the disk.
class OneTreeSite final : public fs::EnvWrapper {
 public:
  OneTreeSite() : EnvWrapper(fs::Env::posix()) {}
  static fs::Path root() { return "/site"; }
  void set(std::string ged) { ged_ = std::move(ged); }

  fs::FileStat stat(const fs::Path& path, bool) override {
    fs::FileStat st;
    if (path == root() || path == root() / "tree") {
      st.type = fs::FileType::kDirectory;
    } else if (path == root() / "tree/family.ged") {
      st.type = fs::FileType::kRegular;
      st.size = ged_.size();
    } else {
      st.error = ENOENT;
    }
    return st;
  }
  std::vector<std::string> list_dir(const fs::Path& dir) override {
    if (dir == root()) return {"tree"};
    if (dir == root() / "tree") return {"family.ged"};
    throw IoError("no such folder: " + dir.string(), ENOENT);
  }
  std::unique_ptr<fs::ReadableFile> open_read(const fs::Path& path) override {
    if (path != root() / "tree/family.ged") throw IoError("no such file: " + path.string(), ENOENT);
    return std::make_unique<File>(path, ged_);
  }

 private:
  class File final : public fs::ReadableFile {
   public:
    File(fs::Path path, const std::string& bytes) : path_(std::move(path)), bytes_(bytes) {}
    std::size_t read(char* buf, std::size_t size) override {
      const std::size_t n = std::min(size, bytes_.size() - at_);
      std::copy_n(bytes_.data() + at_, n, buf);
      at_ += n;
      return n;
    }
    fs::FileStat stat() override { return {.type = fs::FileType::kRegular, .size = bytes_.size()}; }
    const fs::Path& path() const override { return path_; }

   private:
    fs::Path path_;
    const std::string& bytes_;
    std::size_t at_ = 0;
  };
  std::string ged_;
};

class InProcess {
 public:
  // What is wrong with the export of one tree in one mode, or nothing.
  std::optional<std::string> check(const std::string& tree, const std::string& mode, const Plants& plants) {
    const Export out = export_gedcom_text(tree, mode);
    const std::vector<bool> living = living_of(tree);
    const auto count = static_cast<std::size_t>(std::count(living.begin(), living.end(), true));
    if (out.living.size() != count)
      return std::to_string(out.living.size()) + " judged living, the checker counts " + std::to_string(count);
    const std::map<std::string, std::string> texts = {{"tree/family.ged", out.body}};
    const std::optional<std::string> scanned = scan(out.body, plants.ids);
    // The scan must refuse exactly the trees in which an id survived.
    Plants without_ids = plants;
    without_ids.ids.clear();
    if (const auto wrong = judge_texts(texts, mode, without_ids, living)) return wrong;
    const bool id_left = judge_texts(texts, mode, plants, living).has_value();
    if (id_left && !scanned) return "the scan let a secret id through";
    if (!id_left && scanned) return "the scan refused a clean tree: " + *scanned;
    if (scanned) return judge_failure(*scanned, plants);
    return std::nullopt;
  }

  // Every planted form on its own, whole or cut across continuation lines:
  // the scan must find each of them.
  std::optional<std::string> check_forms(Gen& gen) {
    const std::vector<std::string> forms = gen.plants.forms;
    for (const std::string& form : forms) {
      std::string ged = "0 HEAD\n";
      for (const std::string& l : gen.unit(1, "NOTE", "see " + form + " ok")) ged += l + "\n";
      if (!scan(ged, gen.registry_ids)) return "the scan missed " + ::testing::PrintToString(form) + " in\n" + ged;
    }
    return std::nullopt;
  }

 private:
  std::optional<std::string> scan(const std::string& ged, const std::vector<std::string>& ids) {
    site_.set(ged);
    try {
      assert_dist_clean(site_, OneTreeSite::root(), ids);
    } catch (const Error& e) {
      return std::string(e.what());
    }
    return std::nullopt;
  }

  OneTreeSite site_;
};

// The smallest tree, one line at a time, that still fails the same way.
template <class Check>
std::string shrink(std::string tree, const std::string& failure, Check&& check) {
  const auto kind = [](const std::string& f) { return f.substr(0, f.find(' ', f.find(' ') + 1)); };
  for (bool smaller = true; smaller;) {
    smaller = false;
    const std::vector<std::string> lines = split_lines(tree);
    for (std::size_t skip = 0; skip < lines.size(); ++skip) {
      std::string candidate;
      for (std::size_t i = 0; i < lines.size(); ++i)
        if (i != skip) candidate += lines[i] + "\n";
      const std::optional<std::string> f = check(candidate);
      if (f && kind(*f) == kind(failure)) {
        tree = candidate;
        smaller = true;
        break;
      }
    }
  }
  return tree;
}

TEST(SiteProperty, AThousandRandomTreesThroughTheScrubAndTheScan) {
  InProcess run;
  const std::uint64_t base = run_seed();
  for (std::uint64_t i = 0; i < 1000; ++i) {
    const std::uint64_t seed = base + i;
    Gen gen(seed);
    const std::string tree = gen.tree();
    for (const std::string mode : {"family", "public"}) {
      const auto failure = run.check(tree, mode, gen.plants);
      if (!failure) continue;
      FAIL() << "seed " << seed << " (MIRN_PROPERTY_SEED=" << base << "), " << mode << " mode: " << *failure
             << "\nsmallest failing tree:\n"
             << shrink(tree, *failure, [&](const std::string& t) { return run.check(t, mode, gen.plants); });
    }
    if (const auto missed = run.check_forms(gen)) FAIL() << "seed " << seed << ": " << *missed;
  }
}

// ---- The real engine: a few trees through `mirn share build`. ----

std::map<std::string, std::string> site_files(const sfs::path& dist) {
  std::map<std::string, std::string> files;
  if (!sfs::is_directory(dist)) return files;
  for (const auto& e : sfs::recursive_directory_iterator(dist)) {
    if (e.is_regular_file()) files[sfs::relative(e.path(), dist).string()] = mirn::testing::read_file(e.path());
  }
  return files;
}

// The text files of a site, as the scan reads them.
std::map<std::string, std::string> site_texts(const sfs::path& dist) {
  std::map<std::string, std::string> texts;
  for (auto& [rel, bytes] : site_files(dist)) {
    for (const std::string suffix : {".md", ".ged", ".htm", ".html", ".svg", ".txt", ".json"}) {
      if (lower_ascii(rel).ends_with(suffix)) texts[rel] = bytes;
    }
  }
  return texts;
}

class EngineRun {
 public:
  EngineRun() {
    vault_.create_project("p");
    Json secrets = Json::array();
    for (const std::string& id : Gen(0).registry_ids) secrets.push_back(Json{{"secret_id", id}, {"last4", "1234"}});
    vault_.dir().write("p/secrets/registry.json", json::pretty(Json{{"secrets", secrets}}));
  }

  std::optional<std::string> check(const std::string& tree, const std::string& mode, const Plants& plants) {
    vault_.dir().write("p/gedcom/truth.ged", tree);
    const sfs::path dist = vault_.project("p") / "share/dist";
    const auto before = site_files(dist);
    const mirn::testing::RunResult run = vault_.run({"share", "build", "--project", "p", "--mode", mode});
    if (run.status != 0) {
      if (const auto wrong = judge_failure(text::rstrip(run.err), plants)) return wrong;
      if (site_files(dist) != before) return "a failed build changed the site";
      return std::nullopt;
    }
    const std::vector<bool> living = living_of(tree);
    const auto texts = site_texts(dist);
    const Json record = json::parse(texts.at("build.json"));
    if (record["living_count"] != std::count(living.begin(), living.end(), true))
      return "living_count " + record["living_count"].dump();
    return judge_texts(texts, mode, plants, living);
  }

 private:
  mirn::testing::TempVault vault_;
};

TEST(SiteProperty, RandomTreesThroughTheRealBuildInBothModes) {
  if (std::string_view(MIRN_VIEWER_DIR).empty()) GTEST_SKIP() << "built without the tree viewer";
  EngineRun run;
  // Seeds apart from the in-process ones, so that these are other trees.
  const std::uint64_t base = run_seed() + 7919;
  for (std::uint64_t i = 0; i < 8; ++i) {
    const std::uint64_t seed = base + i;
    Gen gen(seed);
    const std::string tree = gen.tree();
    for (const std::string mode : {"family", "public"}) {
      const auto failure = run.check(tree, mode, gen.plants);
      if (failure) FAIL() << "seed " << seed << ", " << mode << " mode: " << *failure << "\ntree:\n" << tree;
    }
  }
}

}  // namespace
}  // namespace mirn::share

namespace mirn::share {
namespace {

// The sample trees of the external suite: imported where the import takes
// them, written straight into the tree where it refuses their stray lines.
// What the checker reads as a full number there must not reach the site.
std::vector<std::string> suite_numbers(const std::string& text) {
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
    plants.numbers = suite_numbers(joined(tree));
    if (t.file == "willis.ged") {
      EXPECT_GE(plants.numbers.size(), 35u);
    }
    for (const std::string mode : {"family", "public"}) {
      const auto run = vault.run({"share", "build", "--project", "p", "--mode", mode});
      EXPECT_EQ(run.status, 0) << t.file << " " << mode << ": " << run.err;
      const auto texts = site_texts(vault.project("p") / "share/dist");
      for (const auto& [rel, bytes] : texts) {
        const std::string seen = bare(rel.ends_with(".ged") ? joined(bytes) : bytes);
        for (const std::string& d : plants.numbers) EXPECT_EQ(seen.find(d), std::string::npos) << t.file << " " << rel;
      }
    }
  }
}

// Every file of the suite, whatever its encoding or shape, goes through the
// export in both modes and comes out with a final newline, or is refused
// whole as a text the scrub cannot read.
TEST(SiteSuite, TheExportReadsEverySampleFile) {
  for (const sfs::path& file : mirn::testing::gedcom_suite_files()) {
    const std::string bytes = mirn::testing::read_file(file);
    for (const std::string mode : {"family", "public"}) {
      if (bytes.find('\0') != std::string::npos) {
        EXPECT_NE(mirn::testing::failure_of([&] { export_gedcom_text(bytes, mode); }).find("NUL byte"),
                  std::string::npos)
            << file;
        continue;
      }
      const Export out = export_gedcom_text(bytes, mode);
      EXPECT_TRUE(out.body.ends_with("\n")) << file;
      EXPECT_TRUE(suite_numbers(joined(out.body)).empty()) << file;
    }
  }
}

}  // namespace
}  // namespace mirn::share
