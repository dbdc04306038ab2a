/*
 * Holds a GEDCOM tree in which each line keeps its identifier, tag and value in one byte buffer
 * taken from its children list's polymorphic allocator, so a parsed document lives in the single
 * monotonic arena its Storage owns. Copies, moves between allocators and destruction walk the tree
 * one generation at a time with explicit stacks. Lookups scan lists linearly and return pointers
 * into those vectors, valid only until the vector reallocates or is destroyed.
 */
#include <algorithm>
#include <utility>

#include "truth/gedcom.h"

#include "common/large_blocks.h"

namespace mirn::truth {
namespace {

// What a small document's arena starts with; it grows as needed.
constexpr std::size_t kSmallArena = 4096;

// Keeps list order; over a const list the pointers are const.
template <class Lines, class Keep>
auto pointers_to(Lines& lines, Keep keep) {
  std::vector<decltype(&lines.front())> out;
  for (auto& line : lines) {
    if (keep(line)) out.push_back(&line);
  }
  return out;
}

template <class Lines>
auto first_with_tag(Lines& lines, std::string_view tag) -> decltype(&lines.front()) {
  for (auto& line : lines) {
    if (line.tag() == tag) return &line;
  }
  return nullptr;
}

// Only the first match is returned, so a later record under the same identifier is never found.
template <class Lines>
auto first_with_xref(Lines& lines, std::string_view xref) -> decltype(&lines.front()) {
  for (auto& line : lines) {
    if (line.has_xref() && line.xref() == xref) return &line;
  }
  return nullptr;
}

// The lambda holds the view, not a copy, so tag must outlive it; each caller here uses it within
// the same call.
auto tagged(std::string_view tag) {
  return [tag](const GedcomLine& line) { return line.tag() == tag; };
}

// Gives `to` copies of the lines below `from`, in its own allocator, one
// generation at a time: nesting is bounded only by the length of a file.
void copy_below(GedcomLine& to, const GedcomLine& from) {
  // Each child vector is reserved to its source's size before filling and never grows afterwards,
  // so the addresses of into->children[i] kept on the stack stay valid until popped.
  std::vector<std::pair<GedcomLine*, const GedcomLine*>> pending{{&to, &from}};
  while (!pending.empty()) {
    const auto [into, source] = pending.back();
    pending.pop_back();
    into->children.clear();
    into->children.reserve(source->children.size());
    for (const GedcomLine& line : source->children) {
      into->children.emplace_back(line.level, line.tag(), line.value(), line.xref());
    }
    for (std::size_t i = 0; i < source->children.size(); ++i) {
      if (!source->children[i].children.empty()) pending.emplace_back(&into->children[i], &source->children[i]);
    }
  }
}

bool same_line(const GedcomLine* a, const GedcomLine* b) {
  return a->level == b->level && a->tag() == b->tag() && a->value() == b->value() && a->xref() == b->xref() &&
         a->children.size() == b->children.size();
}

}  // namespace

bool is_event_tag(std::string_view tag) {
  return std::find(EVENT_TAGS.begin(), EVENT_TAGS.end(), tag) != EVENT_TAGS.end();
}

GedcomLine::GedcomLine(std::uint64_t level, std::string_view tag, std::string_view value, std::string_view xref)
    : level(level) {
  set_text(xref, tag, value);
}

GedcomLine::GedcomLine(std::allocator_arg_t, const allocator_type& allocator, std::uint64_t level, std::string_view tag,
                       std::string_view value, std::string_view xref)
    : level(level), children(allocator) {
  set_text(xref, tag, value);
}

// Allocator-extended forms let a pmr container build lines in its own arena through uses-allocator
// construction, so copying a list into a document puts every byte of the copy in that document's
// arena.
GedcomLine::GedcomLine(std::allocator_arg_t, const allocator_type& allocator, const GedcomLine& other)
    : level(other.level), children(allocator) {
  set_text(other.xref(), other.tag(), other.value());
  copy_below(*this, other);
}

// Starts empty under the target allocator, then move-assigns, which steals when the allocators are
// equal and copies otherwise.
GedcomLine::GedcomLine(std::allocator_arg_t, const allocator_type& allocator, GedcomLine&& other)
    : GedcomLine(std::allocator_arg, allocator, other.level) {
  *this = std::move(other);
}

// For a polymorphic allocator this selection yields the default memory resource, so a plain copy
// does not live in the source's arena and can outlive it.
GedcomLine::GedcomLine(const GedcomLine& other)
    : level(other.level),
      children(std::allocator_traits<Lines::allocator_type>::select_on_container_copy_construction(
          other.children.get_allocator())) {
  *this = other;
}

// The source keeps no text and no children, so its destructor frees nothing this line now owns.
GedcomLine::GedcomLine(GedcomLine&& other) noexcept
    : level(other.level),
      children(std::move(other.children)),
      text_(std::exchange(other.text_, nullptr)),
      xref_size_(std::exchange(other.xref_size_, 0)),
      tag_size_(std::exchange(other.tag_size_, 0)),
      value_size_(std::exchange(other.value_size_, 0)) {}

GedcomLine& GedcomLine::operator=(const GedcomLine& other) {
  if (this != &other) {
    level = other.level;
    set_text(other.xref(), other.tag(), other.value());
    copy_below(*this, other);
  }
  return *this;
}

GedcomLine& GedcomLine::operator=(GedcomLine&& other) {  // NOLINT(performance-noexcept-move-constructor)
  if (this == &other) return *this;
  level = other.level;
  if (get_allocator() == other.get_allocator()) {
    release_text();
    text_ = std::exchange(other.text_, nullptr);
    xref_size_ = std::exchange(other.xref_size_, 0);
    tag_size_ = std::exchange(other.tag_size_, 0);
    value_size_ = std::exchange(other.value_size_, 0);
    children = std::move(other.children);
  } else {
    // Between allocators a move is a copy; made here, it needs no recursion.
    set_text(other.xref(), other.tag(), other.value());
    copy_below(*this, other);
  }
  return *this;
}

// The new buffer is filled before the old one is released, so the views may point into this line's
// own text. Example: @I1@, NAME and an empty value give eight bytes with sizes 4, 4 and 0; all
// three empty keeps text_ null.
void GedcomLine::set_text(std::string_view xref, std::string_view tag, std::string_view value) {
  const std::size_t size = xref.size() + tag.size() + value.size();
  char* text = size == 0 ? nullptr : static_cast<char*>(get_allocator().allocate_bytes(size, 1));
  char* out = text;
  for (const std::string_view field : {xref, tag, value}) out = std::copy(field.begin(), field.end(), out);
  release_text();
  text_ = text;
  xref_size_ = xref.size();
  tag_size_ = tag.size();
  value_size_ = value.size();
}

void GedcomLine::release_text() noexcept {
  // The byte count is rebuilt from the three sizes, so they must still match the allocation.
  // Inside a monotonic arena this frees nothing until the arena itself goes.
  if (text_ != nullptr) get_allocator().deallocate_bytes(text_, xref_size_ + tag_size_ + value_size_, 1);
  text_ = nullptr;
  xref_size_ = tag_size_ = value_size_ = 0;
}

GedcomLine::~GedcomLine() {
  release_text();
  // Nesting is bounded only by the length of a file: tear the subtree down
  // one generation at a time instead of letting destructors recurse.
  const auto has_children = [](const GedcomLine& line) { return !line.children.empty(); };
  // Without grandchildren the children vector is destroyed normally, as none of its lines go
  // deeper.
  if (std::none_of(children.begin(), children.end(), has_children)) return;
  std::vector<Lines> generations;
  generations.push_back(std::move(children));
  while (!generations.empty()) {
    // Every line in this vector has had its children moved out, so each line destructor it runs at
    // the end of this iteration stops at the early check.
    Lines lines = std::move(generations.back());
    generations.pop_back();
    for (GedcomLine& line : lines) {
      if (!line.children.empty()) generations.push_back(std::move(line.children));
    }
  }
}

const GedcomLine* GedcomLine::child(std::string_view tag) const { return first_with_tag(children, tag); }
GedcomLine* GedcomLine::child(std::string_view tag) { return first_with_tag(children, tag); }

std::vector<const GedcomLine*> GedcomLine::children_of(std::string_view tag) const {
  return pointers_to(children, tagged(tag));
}
std::vector<GedcomLine*> GedcomLine::children_of(std::string_view tag) { return pointers_to(children, tagged(tag)); }

struct GedcomDocument::Storage {
  explicit Storage(std::size_t expected_bytes) : arena(expected_bytes, mem::large_blocks()), records(&arena) {}
  // Declared first, so that it outlives the lines it holds.
  std::pmr::monotonic_buffer_resource arena;
  GedcomLine::Lines records;
};

// Parsing passes its summed tree size so one arena buffer usually holds the whole tree; smaller
// estimates are raised to kSmallArena.
GedcomDocument::GedcomDocument(std::size_t expected_bytes)
    : storage_(std::make_unique<Storage>(std::max<std::size_t>(expected_bytes, kSmallArena))) {}
GedcomDocument::GedcomDocument(const GedcomDocument& other) { *this = other; }
GedcomDocument::GedcomDocument() = default;
GedcomDocument::GedcomDocument(GedcomDocument&&) noexcept = default;
GedcomDocument& GedcomDocument::operator=(GedcomDocument&&) noexcept = default;
GedcomDocument::~GedcomDocument() = default;

// The copy is built in a fresh arena before this document changes, so a throw midway leaves it
// untouched.
GedcomDocument& GedcomDocument::operator=(const GedcomDocument& other) {
  if (this != &other) {
    GedcomDocument copy(kSmallArena);
    copy.records().assign(other.records().begin(), other.records().end());
    *this = std::move(copy);
  }
  return *this;
}

// A document made without storage gets its arena here, on first mutable use.
GedcomLine::Lines& GedcomDocument::records() {
  if (!storage_) storage_ = std::make_unique<Storage>(kSmallArena);
  return storage_->records;
}

const GedcomLine::Lines& GedcomDocument::records() const {
  static const GedcomLine::Lines none;
  return storage_ ? storage_->records : none;
}

const GedcomLine* GedcomDocument::find_record(std::string_view xref) const { return first_with_xref(records(), xref); }
GedcomLine* GedcomDocument::find_record(std::string_view xref) { return first_with_xref(records(), xref); }

std::vector<const GedcomLine*> GedcomDocument::individuals() const { return pointers_to(records(), tagged("INDI")); }
std::vector<GedcomLine*> GedcomDocument::individuals() { return pointers_to(records(), tagged("INDI")); }
std::vector<const GedcomLine*> GedcomDocument::families() const { return pointers_to(records(), tagged("FAM")); }
std::vector<GedcomLine*> GedcomDocument::families() { return pointers_to(records(), tagged("FAM")); }

// With no tag, every record that has an identifier is listed; the strings are copies that outlive
// the document.
std::vector<std::string> GedcomDocument::xrefs(std::optional<std::string_view> tag) const {
  std::vector<std::string> out;
  for (const GedcomLine& record : records()) {
    if (record.has_xref() && (!tag || record.tag() == *tag)) out.emplace_back(record.xref());
  }
  return out;
}

std::vector<const GedcomLine*> iter_lines(const GedcomDocument& document) {
  std::vector<const GedcomLine*> out;
  for_each_line(document, [&out](const GedcomLine& line) { out.push_back(&line); });
  return out;
}

bool operator==(const GedcomDocument& a, const GedcomDocument& b) {
  // Pre-order with the number of children of each line fixes the shape.
  const std::vector<const GedcomLine*> left = iter_lines(a);
  const std::vector<const GedcomLine*> right = iter_lines(b);
  // Example: records A with child B, then C, against records A, B, C: both sequences read A, B, C,
  // but A's child count is 1 against 0, so they differ.
  return a.records().size() == b.records().size() &&
         std::equal(left.begin(), left.end(), right.begin(), right.end(), same_line);
}

}  // namespace mirn::truth
