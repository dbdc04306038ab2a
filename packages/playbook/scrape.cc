// The planner's tree scrape: a handful of lines per person, read line by
// line. It is deliberately not the GEDCOM model; see the header.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs.h"
#include "common/text.h"
#include "playbook/tasks.h"

namespace mirn::playbook {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

// "0 @I<digits>@ INDI", trailing white space allowed; the xref, or empty.
std::string_view person_xref(std::string_view line) {
  if (!line.starts_with("0 @I")) return {};
  std::size_t i = 4;
  while (i < line.size() && is_digit(line[i])) ++i;
  if (i == 4 || line.substr(i, 6) != "@ INDI") return {};
  for (std::size_t j = i + 6; j < line.size(); ++j) {
    if (!is_blank(line[j])) return {};
  }
  return line.substr(2, i + 1 - 2);
}

// The rest of a line that starts with the tag (then its end or a blank), or
// nullopt.
std::optional<std::string_view> tag_value(std::string_view line, std::string_view tag) {
  if (!line.starts_with(tag)) return std::nullopt;
  std::string_view rest = line.substr(tag.size());
  if (!rest.empty() && !is_blank(rest.front())) return std::nullopt;
  return rest;
}

// The first standalone run of four digits from 1600 to 2029 (18870 is no year).
std::string first_year(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size()) {
    if (!is_digit(value[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < value.size() && is_digit(value[j])) ++j;
    if (j - i == 4) {
      const std::string_view y = value.substr(i, 4);
      if ((y[0] == '1' && y[1] >= '6') || (y[0] == '2' && y[1] == '0' && y[2] <= '2')) return std::string(y);
    }
    i = j;
  }
  return {};
}

std::string last_word(const std::vector<std::string>& words) { return words.empty() ? "" : words.back(); }

// Given, surname and display name from a NAME value.
void split_name(const std::string& value, PlanningPerson& person) {
  const std::size_t slash = value.find('/');
  if (slash != std::string::npos) {
    person.given = text::trim(std::string_view(value).substr(0, slash));
    const std::size_t second = value.find('/', slash + 1);
    const std::size_t end = second == std::string::npos ? value.size() : second;
    person.surname = text::trim(std::string_view(value).substr(slash + 1, end - slash - 1));
    const std::string display = text::trim(person.given + " " + person.surname);
    person.name = display.empty() ? value : display;
    return;
  }
  person.name = value;
  const std::vector<std::string> words = text::split_ws(value);
  if (words.size() >= 2) {
    person.surname = last_word(words);
    person.given = text::join(std::vector<std::string>(words.begin(), words.end() - 1), " ");
  } else {
    person.given = value;
  }
}

class Scraper {
 public:
  explicit Scraper(std::size_t limit) : limit_(limit) {}

  // False once the person after the last one wanted begins.
  bool line(std::string_view raw) {
    const std::string_view xref = person_xref(raw);
    if (!xref.empty()) {
      finish();
      if (people_.size() >= limit_) return false;
      current_ = Piece{};
      current_->person.xref = std::string(xref);
      return true;
    }
    if (!current_) return true;
    Piece& piece = *current_;
    if (!piece.name && raw.starts_with("1 NAME ")) {
      piece.name = text::trim(text::sanitize(raw.substr(7)));
    } else if (tag_value(raw, "1 BIRT")) {
      piece.after_birth = true;
    } else if (const auto plac = tag_value(raw, "2 PLAC")) {
      const std::string value = text::trim(text::sanitize(*plac));
      if (!piece.any_place) piece.any_place = value;
      if (piece.after_birth && !piece.birth_place) piece.birth_place = value;
    } else if (const auto date = tag_value(raw, "2 DATE")) {
      if (piece.after_birth && !piece.birth_date_seen) {
        piece.birth_date_seen = true;
        piece.person.birth_year = first_year(*date);
      }
    }
    return true;
  }

  std::vector<PlanningPerson> take() {
    finish();
    return std::move(people_);
  }

 private:
  struct Piece {
    PlanningPerson person;
    std::optional<std::string> name;
    bool after_birth = false;
    bool birth_date_seen = false;
    std::optional<std::string> birth_place;
    std::optional<std::string> any_place;
  };

  void finish() {
    if (!current_) return;
    Piece& piece = *current_;
    if (piece.name) {
      split_name(*piece.name, piece.person);
    } else {
      piece.person.name = "Unknown";
    }
    if (piece.birth_place && !piece.birth_place->empty()) {
      piece.person.place = *piece.birth_place;
    } else if (piece.any_place) {
      piece.person.place = *piece.any_place;
    }
    people_.push_back(std::move(piece.person));
    current_.reset();
  }

  std::size_t limit_;
  std::optional<Piece> current_;
  std::vector<PlanningPerson> people_;
};

// Feeds the complete lines of text; returns how many bytes were used, or
// npos once the scraper wants no more. With more to come, a line is complete
// only after its end, and a CR only once the next byte shows it is no CR LF.
std::size_t feed_lines(Scraper& scraper, std::string_view text, bool at_end) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      if (!at_end) return start;
      end = text.size();
    } else if (text[end] == '\r' && end + 1 == text.size() && !at_end) {
      return start;
    }
    if (!scraper.line(text.substr(start, end - start))) return std::string_view::npos;
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return start;
}

}  // namespace

std::vector<PlanningPerson> scrape_tree_people(std::string_view text, std::size_t limit) {
  Scraper scraper(limit);
  feed_lines(scraper, text, true);
  return scraper.take();
}

std::vector<PlanningPerson> scrape_tree_file(fs::Env& env, const std::filesystem::path& path, std::size_t limit) {
  Scraper scraper(limit);
  const std::unique_ptr<fs::ReadableFile> file = env.open_read(path);
  std::string pending;
  std::string chunk(1 << 16, '\0');
  for (;;) {
    const std::size_t got = file->read(chunk.data(), chunk.size());
    pending.append(chunk.data(), got);
    const std::size_t used = feed_lines(scraper, pending, got == 0);
    if (used == std::string_view::npos || got == 0) break;
    pending.erase(0, used);
  }
  return scraper.take();
}

}  // namespace mirn::playbook
