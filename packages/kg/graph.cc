/*
 * Builds an in-memory kin graph of a GEDCOM tree, either from a parsed document or in one
 * streaming pass over its text. Both readers feed GraphBuilder, which turns each individual record
 * into a PersonNode at once but keeps family records as views until finish(). finish() hands the
 * nodes to KinGraph, whose constructor merges later duplicate xrefs and assigns place keys. It
 * then resolves the families into spouse, parent and sibling edges and finally groups the nodes by
 * place key. Views taken from the input must stay alive until finish() returns.
 */
#include "kg/graph.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "common/errors.h"
#include "common/json.h"
#include "common/regex.h"
#include "common/text.h"
#include "docpipe/names.h"
#include "extract/comune.h"
#include "truth/gedcom_lines.h"

namespace mirn::kg {
namespace {

using truth::GedcomLine;

// Gives the type as seen from the other end: a parent edge read from the child's side is a child
// edge, while spouse and sibling are symmetric and pass through.
EdgeType reverse(EdgeType type) {
  if (type == EdgeType::kParent) return EdgeType::kChild;
  if (type == EdgeType::kChild) return EdgeType::kParent;
  return type;
}

// A linear scan over a short kin list; it keeps a child listed twice, or two families naming one
// pair, from adding the same pair twice.
void add_once(std::vector<Neighbor>& list, Neighbor pair) {
  if (std::find(list.begin(), list.end(), pair) == list.end()) list.push_back(pair);
}

// An empty view when there is no such child line, so a missing NAME or SEX gives an empty field
// rather than a failure.
std::string_view first_value(const GedcomLine& line, std::string_view tag) {
  const GedcomLine* found = line.child(tag);
  return found ? found->value() : std::string_view();
}

// What the graph takes from one individual record, as views of its lines.
struct PersonLines {
  // Views into the document or text; node_of copies them, so they need only live until person()
  // returns.
  std::string_view xref, name, sex, date, plac;
};

// What the graph takes from one family record.
struct FamilyLines {
  // Absent when the record has no HUSB or WIFE line; an xref that names no person is kept here and
  // dropped in finish().
  std::optional<std::string_view> husband, wife;
  std::vector<std::string_view> children;  // non-empty values only
};

// place_key is left empty here; the KinGraph constructor fills it once per distinct place.
PersonNode node_of(const PersonLines& lines) {
  PersonNode node;
  node.xref = lines.xref;
  node.name = lines.name;
  node.name_norm = docpipe::normalize_italian_name(node.name);
  node.surname_norm = surname_of(node.name, node.name_norm);
  node.birth_year = birth_year_of(lines.date);
  node.birth_plac = text::strip(lines.plac);
  node.sex = lines.sex;
  return node;
}

// Collects the persons and families of a tree in file order, whichever way
// it was read, and makes the graph of them: families may come before the
// persons they name.
class GraphBuilder {
 public:
  void person(const PersonLines& lines) { nodes_.push_back(node_of(lines)); }
  // Family fields stay views until finish(), so the caller's text or document must outlive that
  // call.
  void family(FamilyLines lines) { families_.push_back(std::move(lines)); }

  // Runs after every record is added, since a family may name persons read after it. Example: HUSB
  // @A@, WIFE @B@, CHIL @C@, CHIL @D@ inserts A–B spouse, A–C and A–D parent, B–C and B–D parent,
  // then C–D sibling.
  KinGraph finish() {
    KinGraph graph(std::move(nodes_));
    // An absent HUSB or WIFE and an xref that names no node both give nullopt.
    const auto find = [&](const std::optional<std::string_view>& xref) {
      return xref ? graph.find(*xref) : std::nullopt;
    };
    for (const FamilyLines& family : families_) {
      const auto h = find(family.husband);
      const auto w = find(family.wife);
      std::vector<std::optional<KinGraph::Index>> children;
      children.reserve(family.children.size());
      for (const std::string_view child : family.children) children.push_back(graph.find(child));
      // A spouse pair needs both partners; a one-parent family still gives parent pairs and
      // sibling pairs.
      if (h && w) graph.add_edge(*h, *w, EdgeType::kSpouse);
      for (const auto& parent : {h, w}) {
        if (!parent) continue;
        for (const auto& child : children) {
          if (child) graph.add_edge(*parent, *child, EdgeType::kParent);
        }
      }
      // Each unordered pair once; a child listed twice meets itself here, and add_edge ignores a
      // == b.
      for (std::size_t i = 0; i < children.size(); ++i) {
        for (std::size_t j = i + 1; j < children.size(); ++j) {
          if (children[i] && children[j]) graph.add_edge(*children[i], *children[j], EdgeType::kSibling);
        }
      }
    }
    // After the kin edges, as KinGraph requires; grouping reads only the places set up in the
    // constructor.
    graph.group_places();
    return graph;
  }

 private:
  std::vector<PersonNode> nodes_;
  std::vector<FamilyLines> families_;
};

}  // namespace

// Falls through to an empty name for a value outside the enum.
std::string_view edge_type_name(EdgeType type) {
  switch (type) {
    case EdgeType::kSpouse:
      return "spouse";
    case EdgeType::kParent:
      return "parent";
    case EdgeType::kChild:
      return "child";
    case EdgeType::kSibling:
      return "sibling";
    case EdgeType::kSamePlace:
      return "same_place";
  }
  return "";
}

Json node_to_dict(const PersonNode& node) {
  return Json{{"xref", node.xref},
              {"name", node.name},
              {"surname_norm", node.surname_norm},
              {"birth_year", node.birth_year ? Json(*node.birth_year) : Json()},
              {"birth_plac", node.birth_plac},
              {"place_key", node.place_key}};
}

// Example: "Nicolò //Bartolo/" finds an empty pair at the first two slashes, takes the second
// slash as the new opening and returns the normalised "Bartolo". A name without a closed non-empty
// pair falls back to the last word of name_norm, or all of it when it has no blank.
std::string surname_of(std::string_view name, std::string_view name_norm) {
  // The first /.../ holding at least one character: a "//" pair is passed over.
  std::size_t open = name.find('/');
  while (open != std::string_view::npos) {
    const std::size_t close = name.find('/', open + 1);
    if (close == std::string_view::npos) break;
    if (close > open + 1) return docpipe::normalize_italian_name(name.substr(open + 1, close - open - 1));
    open = close;
  }
  const std::size_t blank = name_norm.rfind(' ');
  return std::string(blank == std::string_view::npos ? name_norm : name_norm.substr(blank + 1));
}

// Examples: "12 MAR 1901" gives 1901, "1850-1851" the first match 1850, "19010" nothing because
// the year must end at a word boundary, and "ABT 1795" nothing because only 18xx, 19xx and 20xx
// match.
std::optional<int> birth_year_of(std::string_view date) {
  static const Regex kYear(R"(\b(?:18|19|20)[0-9]{2}\b)");
  if (date.empty()) return std::nullopt;
  const std::string clean = text::sanitize(date);
  const auto match = kYear.search(clean);
  if (!match) return std::nullopt;
  // The match is exactly four digits, so stoi cannot fail or overflow.
  return std::stoi(std::string(match->group()));
}

std::string place_key_of(std::string_view birth_plac) {
  if (birth_plac.empty()) return {};
  // The segment is stripped before lookup, so "  San Marco in Lamis , Foggia " asks for "San Marco
  // in Lamis".
  const std::string segment = text::strip(birth_plac.substr(0, birth_plac.find(',')));
  try {
    // A record with an empty code falls through to the name key, as a thrown Error does.
    const extract::ComuneRecord record = extract::resolve_comune(segment);
    if (!record.cc.empty()) return "belfiore:" + text::lower(record.cc);
  } catch (const Error&) {
    // No single comune, or no comune data: the name itself is the key.
  }
  return docpipe::normalize_italian_name(segment);
}

// Rebuilt from scratch because its keys are views of the nodes' xref strings, and the nodes have
// just been moved.
void KinGraph::index_nodes() {
  index_.clear();
  index_.reserve(nodes_.size());
  for (Index i = 0; i < nodes_.size(); ++i) index_.emplace(nodes_[i].xref, i);
}

KinGraph::KinGraph(std::vector<PersonNode> nodes) : nodes_(std::move(nodes)) {
  // The nodes stay where they were handed in and the index views their
  // xrefs; a later node with a known xref is moved into the earlier one's
  // place, and only then are the nodes closed up and indexed again.
  index_.reserve(nodes_.size());
  std::vector<bool> replaced;
  for (Index i = 0; i < nodes_.size(); ++i) {
    // The key views nodes_[i].xref, which stays put because nodes_ is not resized in this loop;
    // the first node with an xref wins the index entry.
    const auto [at, fresh] = index_.try_emplace(nodes_[i].xref, i);
    if (fresh) continue;
    // Example: A, B, A' puts A' fields into slot 0 and marks slot 2; after closing up the graph
    // holds A' and B, and finding A's xref gives 0.
    PersonNode& kept = nodes_[at->second];
    // The kept slot's own xref string is set aside and put back because the index key is a view of
    // it; only the other fields come from the later node.
    std::string xref = std::move(kept.xref);
    kept = std::move(nodes_[i]);
    kept.xref = std::move(xref);
    // Sized lazily, so a tree without duplicates never allocates it and skips the close-up and
    // re-indexing below.
    replaced.resize(nodes_.size());
    replaced[i] = true;
  }
  if (!replaced.empty()) {
    Index out = 0;
    // A stable close-up: surviving nodes keep their relative order.
    for (Index i = 0; i < nodes_.size(); ++i) {
      if (replaced[i]) continue;
      if (out != i) nodes_[out] = std::move(nodes_[i]);
      ++out;
    }
    nodes_.resize(out);
    index_nodes();
  }
  // One kin list per surviving node, sized only now that duplicates are gone.
  kin_.resize(nodes_.size());

  // Each distinct place is normalised once, and each distinct first segment
  // asked of the comune lookup once.
  std::unordered_map<std::string_view, Index> place_ids;
  std::unordered_map<std::string, std::string> keys;
  place_of_.assign(nodes_.size(), kNoPlace);
  for (Index i = 0; i < nodes_.size(); ++i) {
    PersonNode& node = nodes_[i];
    // A node without a birth place gets no place and no key; any place_key it arrived with is
    // cleared.
    if (node.birth_plac.empty()) {
      node.place_key.clear();
      continue;
    }
    // Place ids follow first appearance; a repeated birth place reuses its id and key.
    const auto [at, fresh] = place_ids.try_emplace(node.birth_plac, static_cast<Index>(places_.size()));
    if (fresh) {
      const std::string_view plac = node.birth_plac;
      // Distinct places may share a segment: "Padula" and "Padula, Salerno" are two places that
      // ask the lookup once and get one key. An all-comma place gives an empty segment, for which
      // place_key_of returns an empty key.
      const std::string segment = text::strip(plac.substr(0, plac.find(',')));
      auto key = keys.find(segment);
      if (key == keys.end()) key = keys.emplace(segment, place_key_of(segment)).first;
      places_.push_back(Place{docpipe::normalize_italian_name(plac), key->second});
    }
    place_of_[i] = at->second;
    node.place_key = places_[at->second].key;
  }
}

std::optional<KinGraph::Index> KinGraph::find(std::string_view xref) const {
  const auto at = index_.find(xref);
  if (at == index_.end()) return std::nullopt;
  return at->second;
}

void KinGraph::add_edge(std::string_view a, std::string_view b, EdgeType type) {
  const auto ia = find(a);
  const auto ib = find(b);
  if (ia && ib) add_edge(*ia, *ib, type);
}

void KinGraph::add_edge(Index a, Index b, EdgeType type) {
  // Self-pairs, out-of-range indices and same_place are dropped silently; same-place links live
  // only in the groups.
  if (a == b || a >= nodes_.size() || b >= nodes_.size() || !is_kin(type)) return;
  // Each side is deduplicated on its own, so re-adding an existing edge changes neither list.
  add_once(kin_[a], {b, type});
  add_once(kin_[b], {a, reverse(type)});
}

void KinGraph::group_places() {
  // Nodes of one distinct place share its group: only the places are keyed.
  group_of_.assign(nodes_.size(), kNoPlace);
  // Cached per place so each distinct place's key is hashed once; several places with one key,
  // like "Roma" and "Roma, Lazio", land in one group.
  std::vector<Index> group_of_place(places_.size(), kNoPlace);
  std::unordered_map<std::string_view, Index> group_ids;
  std::vector<Index> sizes;
  for (Index i = 0; i < nodes_.size(); ++i) {
    const Index place = place_of_[i];
    // An empty key, as from an all-comma place, joins no group.
    if (place == kNoPlace || places_[place].key.empty()) continue;
    if (group_of_place[place] == kNoPlace) {
      const auto [at, fresh] = group_ids.try_emplace(places_[place].key, static_cast<Index>(sizes.size()));
      if (fresh) sizes.push_back(0);
      group_of_place[place] = at->second;
    }
    group_of_[i] = group_of_place[place];
    ++sizes[group_of_[i]];
  }
  // Prefix sums of the group sizes: sizes {3, 1} give group_start_ {0, 3, 4}, so group 0 fills
  // members 0 to 2 and group 1 member 3.
  group_start_.assign(sizes.size() + 1, 0);
  for (std::size_t g = 0; g < sizes.size(); ++g) group_start_[g + 1] = group_start_[g] + sizes[g];
  group_members_.resize(group_start_.back());
  std::vector<Index> fill(group_start_.begin(), group_start_.end() - 1);
  // Visiting nodes in index order writes each group's members in node order.
  for (Index i = 0; i < nodes_.size(); ++i) {
    if (group_of_[i] != kNoPlace) group_members_[fill[group_of_[i]]++] = i;
  }
}

// No bounds check: i must be below size().
std::span<const Neighbor> KinGraph::kin(Index i) const { return kin_[i]; }

std::span<const KinGraph::Index> KinGraph::place_group(Index i) const {
  // group_of_ is empty until group_places() has run, as on a default-constructed graph; no group
  // is then reported.
  if (group_of_.empty() || group_of_[i] == kNoPlace) return {};
  const Index g = group_of_[i];
  return std::span<const Index>(group_members_).subspan(group_start_[g], group_start_[g + 1] - group_start_[g]);
}

std::vector<Neighbor> KinGraph::neighbors(Index i, bool kin_only) const {
  std::vector<Neighbor> out(kin_[i].begin(), kin_[i].end());
  if (kin_only) return out;
  // A sibling born in the same place appears twice, as sibling and as same_place, since the two
  // types are kept apart.
  for (const Index member : place_group(i)) {
    if (member != i) out.push_back({member, EdgeType::kSamePlace});
  }
  return out;
}

std::vector<Neighbor> KinGraph::neighbors(std::string_view xref, bool kin_only) const {
  const auto i = find(xref);
  return i ? neighbors(*i, kin_only) : std::vector<Neighbor>{};
}

// Only INDI records with an xref become persons; FAM records are read whether or not they have
// one.
KinGraph build_graph_from_doc(const truth::GedcomDocument& document) {
  GraphBuilder builder;
  for (const GedcomLine& record : document.records()) {
    if (record.tag() == "INDI" && record.has_xref()) {
      PersonLines lines{record.xref(), first_value(record, "NAME"), first_value(record, "SEX"), {}, {}};
      if (const GedcomLine* birth = record.child("BIRT")) {
        lines.date = first_value(*birth, "DATE");
        lines.plac = first_value(*birth, "PLAC");
      }
      builder.person(lines);
    } else if (record.tag() == "FAM") {
      FamilyLines family;
      if (const GedcomLine* husband = record.child("HUSB")) family.husband = husband->value();
      if (const GedcomLine* wife = record.child("WIFE")) family.wife = wife->value();
      // Only the family's direct CHIL lines count, and an empty CHIL value is skipped.
      for (const GedcomLine& line : record.children) {
        if (line.tag() == "CHIL" && !line.value().empty()) family.children.push_back(line.value());
      }
      builder.family(std::move(family));
    }
  }
  return builder.finish();
}

KinGraph build_graph_from_text(std::string_view text) {
  // One pass over the lines, keeping only the open path of the current
  // line: the tree of a large file is never built.
  enum class Kind : std::uint8_t { kOther, kPerson, kFamily, kBirth };
  // One entry per open ancestor of the current line: its level and what kind of line it opened.
  struct Open {
    std::uint64_t level;
    Kind kind;
  };
  GraphBuilder builder;
  std::vector<Open> open;
  std::optional<PersonLines> person;
  std::optional<FamilyLines> family;
  // Flags so that only the first NAME, SEX and BIRT of a person, and the first DATE and PLAC of
  // that birth, are taken.
  bool name = false, sex = false, birth = false, date = false, plac = false;
  // Hands the record being read to the builder; called at each new top-level line and once at the
  // end.
  const auto flush = [&] {
    if (person) builder.person(*person);
    if (family) builder.family(std::move(*family));
    person.reset();
    family.reset();
  };
  truth::lines::scan(text, [&](const truth::lines::Fields& f) {
    while (!open.empty() && open.back().level >= f.level) open.pop_back();
    Kind kind = Kind::kOther;
    const Kind parent = open.empty() ? Kind::kOther : open.back().kind;
    // No open ancestor means the line starts a record, so the previous one is complete. Any other
    // record than an INDI with an xref or a FAM opens as kOther, and its lines are ignored.
    if (open.empty()) {
      flush();
      if (f.tag == "INDI" && !f.xref.empty()) {
        person = PersonLines{f.xref, {}, {}, {}, {}};
        name = sex = birth = date = plac = false;
        kind = Kind::kPerson;
      } else if (f.tag == "FAM") {
        family.emplace();
        kind = Kind::kFamily;
      }
    } else if (parent == Kind::kPerson) {
      if (f.tag == "NAME" && !std::exchange(name, true)) person->name = f.value;
      if (f.tag == "SEX" && !std::exchange(sex, true)) person->sex = f.value;
      // Only the first BIRT is marked kBirth; a later one stays kOther, so its DATE and PLAC are
      // not read.
      if (f.tag == "BIRT" && !std::exchange(birth, true)) kind = Kind::kBirth;
    } else if (parent == Kind::kBirth) {
      if (f.tag == "DATE" && !std::exchange(date, true)) person->date = f.value;
      if (f.tag == "PLAC" && !std::exchange(plac, true)) person->plac = f.value;
    } else if (parent == Kind::kFamily) {
      // The optional doubles as the first-seen flag for HUSB and WIFE.
      if (f.tag == "HUSB" && !family->husband) family->husband = f.value;
      if (f.tag == "WIFE" && !family->wife) family->wife = f.value;
      if (f.tag == "CHIL" && !f.value.empty()) family->children.push_back(f.value);
    }
    // Pushed for every line, read or ignored, so deeper lines find their true parent.
    open.push_back({f.level, kind});
  });
  // The last record has no following top-level line to flush it.
  flush();
  return builder.finish();
}

KinGraph load_kin_graph(fs::Env& env, const std::filesystem::path& path) {
  // A missing path or a directory gives an empty graph instead of an error; a read or parse
  // failure propagates.
  if (path.empty() || !env.is_regular_file(path)) return KinGraph();
  const std::string text = truth::read_gedcom_text(env, path);
  return build_graph_from_text(text);
}

}  // namespace mirn::kg
