// GEDCOM 5.5.1 as a line model: every line read is kept, whatever its tag,
// so that a file read and written again comes back line for line, only
// normalised in spacing and line ends. CONC and CONT lines are ordinary
// children and are never joined.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs.h"

namespace mirn::truth {

inline constexpr std::array<std::string_view, 14> EVENT_TAGS = {"CHR",  "DIV",  "BAPM", "BIRT", "BURI", "CENS", "DEAT",
                                                                "EMIG", "EVEN", "IMMI", "MARR", "NATU", "OCCU", "RESI"};
bool is_event_tag(std::string_view tag);

// A tag is one or more of [A-Za-z0-9_].
constexpr bool is_tag_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// A line with all its sub-lines. The identifier, tag and value share one
// block of memory, and a line's text and sub-lines come from its allocator;
// inside a document that is the document's arena, which every line put
// there adopts, so a tree is a few large blocks however it was built.
class GedcomLine {
 public:
  using allocator_type = std::pmr::polymorphic_allocator<>;
  using Lines = std::pmr::vector<GedcomLine>;

  std::uint64_t level = 0;  // as read, not the depth in the tree
  Lines children;

  GedcomLine() noexcept = default;
  GedcomLine(std::uint64_t level, std::string_view tag, std::string_view value = {}, std::string_view xref = {});
  GedcomLine(std::allocator_arg_t, const allocator_type& allocator, std::uint64_t level = 0, std::string_view tag = {},
             std::string_view value = {}, std::string_view xref = {});
  GedcomLine(std::allocator_arg_t, const allocator_type& allocator, const GedcomLine& other);
  GedcomLine(std::allocator_arg_t, const allocator_type& allocator, GedcomLine&& other);
  GedcomLine(const GedcomLine& other);  // on the ordinary heap
  GedcomLine(GedcomLine&& other) noexcept;
  GedcomLine& operator=(const GedcomLine& other);
  // Between two allocators a move copies, which may allocate.
  GedcomLine& operator=(GedcomLine&& other);  // NOLINT(performance-noexcept-move-constructor)
  // Takes deep subtrees apart without recursion.
  ~GedcomLine();

  allocator_type get_allocator() const { return children.get_allocator(); }

  std::string_view xref() const { return {text_, xref_size_}; }  // with its at-signs; empty when none
  std::string_view tag() const { return {text_ + xref_size_, tag_size_}; }
  std::string_view value() const { return {text_ + xref_size_ + tag_size_, value_size_}; }
  bool has_xref() const { return xref_size_ != 0; }
  void set_xref(std::string_view xref) { set_text(xref, tag(), value()); }
  void set_tag(std::string_view tag) { set_text(xref(), tag, value()); }
  void set_value(std::string_view value) { set_text(xref(), tag(), value); }

  // The first child with exactly this tag; nullptr when none.
  const GedcomLine* child(std::string_view tag) const;
  GedcomLine* child(std::string_view tag);
  std::vector<const GedcomLine*> children_of(std::string_view tag) const;
  std::vector<GedcomLine*> children_of(std::string_view tag);

 private:
  // The fields may be views of this line's own text.
  void set_text(std::string_view xref, std::string_view tag, std::string_view value);
  void release_text() noexcept;

  char* text_ = nullptr;
  std::size_t xref_size_ = 0;
  std::size_t tag_size_ = 0;
  std::size_t value_size_ = 0;
};

// The records of a file and the arena their lines live in. The arena gives
// nothing back until the document goes: a document is read, changed in a
// few lines and written, not edited at length.
class GedcomDocument {
 public:
  GedcomDocument();
  // An arena sized for about this many bytes of lines.
  explicit GedcomDocument(std::size_t expected_bytes);
  GedcomDocument(const GedcomDocument& other);
  GedcomDocument(GedcomDocument&&) noexcept;
  GedcomDocument& operator=(const GedcomDocument& other);
  GedcomDocument& operator=(GedcomDocument&&) noexcept;
  ~GedcomDocument();

  // The level-0 lines, in file order.
  GedcomLine::Lines& records();
  const GedcomLine::Lines& records() const;

  // Any record tag matches; the xref is compared with its at-signs.
  const GedcomLine* find_record(std::string_view xref) const;
  GedcomLine* find_record(std::string_view xref);
  std::vector<const GedcomLine*> individuals() const;
  std::vector<GedcomLine*> individuals();
  std::vector<const GedcomLine*> families() const;
  std::vector<GedcomLine*> families();
  // The xref of every record that has one; only records of that tag when given.
  std::vector<std::string> xrefs(std::optional<std::string_view> tag = std::nullopt) const;

 private:
  struct Storage;  // the arena and the records in it, which move as one
  std::unique_ptr<Storage> storage_;
};

// Same lines in the same tree shape (compared without recursion).
bool operator==(const GedcomDocument& a, const GedcomDocument& b);

// Invalid value: "empty GEDCOM line", "invalid GEDCOM line: {literal}".
GedcomLine parse_line(std::string_view line);
// Invalid value from parse_line, or "GEDCOM line level {level} without parent: {tag}".
GedcomDocument parse_gedcom(std::string_view text);
// The first `keep` records of that tag in file order, built as parse_gedcom
// builds them, and how many there are in all. Every line is checked as
// parse_gedcom checks it, with the same failures, but only the kept records
// are held: for readers of the head of a large tree.
struct RecordsHead {
  GedcomDocument document;
  std::size_t total = 0;
};
RecordsHead parse_gedcom_head(std::string_view text, std::string_view tag, std::size_t keep);
// The file's text: IoError when unreadable, InvalidValueError when not
// strictly UTF-8.
std::string read_gedcom_text(fs::Env& env, const std::filesystem::path& path);
// read_gedcom_text, then parse_gedcom.
GedcomDocument load_gedcom(fs::Env& env, const std::filesystem::path& path);

std::string format_line(const GedcomLine& line);
// Every line, LF after each; an empty document gives empty text.
std::string format_gedcom(const GedcomDocument& document);
// format_gedcom(parse_gedcom(text)) without building the tree, with the
// same failures: how a file is imported whole.
std::string normalize_gedcom(std::string_view text);

// Every line in depth-first pre-order.
std::vector<const GedcomLine*> iter_lines(const GedcomDocument& document);

// Calls visit(line) in the order of iter_lines, without recursion.
template <class Visit>
void for_each_line(const GedcomDocument& document, Visit&& visit) {
  struct Cursor {
    const GedcomLine* next;
    const GedcomLine* end;
  };
  const auto cursor = [](const GedcomLine::Lines& lines) { return Cursor{lines.data(), lines.data() + lines.size()}; };
  std::vector<Cursor> open{cursor(document.records())};
  while (!open.empty()) {
    if (open.back().next == open.back().end) {
      open.pop_back();
      continue;
    }
    const GedcomLine& line = *open.back().next++;
    visit(line);
    if (!line.children.empty()) open.push_back(cursor(line.children));
  }
}

}  // namespace mirn::truth
