#include "kg/graph.h"

#include <algorithm>
#include <string>

#include "common/errors.h"
#include "common/json.h"
#include "common/regex.h"
#include "common/text.h"
#include "docpipe/names.h"
#include "extract/comune.h"

namespace mirn::kg {
namespace {

using truth::GedcomLine;

EdgeType reverse(EdgeType type) {
  if (type == EdgeType::kParent) return EdgeType::kChild;
  if (type == EdgeType::kChild) return EdgeType::kParent;
  return type;
}

void add_once(std::vector<Neighbor>& list, Neighbor pair) {
  if (std::find(list.begin(), list.end(), pair) == list.end()) list.push_back(pair);
}

std::string_view first_value(const GedcomLine& line, std::string_view tag) {
  const GedcomLine* found = line.child(tag);
  return found ? found->value() : std::string_view();
}

PersonNode node_of(const GedcomLine& record) {
  PersonNode node;
  node.xref = record.xref();
  node.name = first_value(record, "NAME");
  node.name_norm = docpipe::normalize_italian_name(node.name);
  node.surname_norm = surname_of(node.name, node.name_norm);
  node.sex = first_value(record, "SEX");
  if (const GedcomLine* birth = record.child("BIRT")) {
    node.birth_year = birth_year_of(first_value(*birth, "DATE"));
    node.birth_plac = text::strip(first_value(*birth, "PLAC"));
  }
  return node;
}

}  // namespace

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

std::optional<int> birth_year_of(std::string_view date) {
  static const Regex kYear(R"(\b(?:18|19|20)[0-9]{2}\b)");
  if (date.empty()) return std::nullopt;
  const std::string clean = text::sanitize(date);
  const auto match = kYear.search(clean);
  if (!match) return std::nullopt;
  return std::stoi(std::string(match->group()));
}

std::string place_key_of(std::string_view birth_plac) {
  if (birth_plac.empty()) return {};
  const std::string segment = text::strip(birth_plac.substr(0, birth_plac.find(',')));
  try {
    const extract::ComuneRecord record = extract::resolve_comune(segment);
    if (!record.cc.empty()) return "belfiore:" + text::lower(record.cc);
  } catch (const Error&) {
    // No single comune, or no comune data: the name itself is the key.
  }
  return docpipe::normalize_italian_name(segment);
}

KinGraph::KinGraph(std::vector<PersonNode> nodes) {
  // Reserved whole, so the vector never moves and the index may view the
  // xrefs held in it.
  nodes_.reserve(nodes.size());
  index_.reserve(nodes.size());
  for (PersonNode& node : nodes) {
    const auto at = index_.find(node.xref);
    if (at == index_.end()) {
      nodes_.push_back(std::move(node));
      index_.emplace(nodes_.back().xref, static_cast<Index>(nodes_.size() - 1));
    } else {
      PersonNode& kept = nodes_[at->second];
      std::string xref = std::move(kept.xref);  // the text the index views
      kept = std::move(node);
      kept.xref = std::move(xref);
    }
  }
  kin_.resize(nodes_.size());

  // Each distinct place is normalised once, and each distinct first segment
  // asked of the comune lookup once.
  std::unordered_map<std::string_view, Index> place_ids;
  std::unordered_map<std::string, std::string> keys;
  place_of_.assign(nodes_.size(), kNoPlace);
  for (Index i = 0; i < nodes_.size(); ++i) {
    PersonNode& node = nodes_[i];
    if (node.birth_plac.empty()) {
      node.place_key.clear();
      continue;
    }
    const auto [at, fresh] = place_ids.try_emplace(node.birth_plac, static_cast<Index>(places_.size()));
    if (fresh) {
      const std::string_view plac = node.birth_plac;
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
  if (a == b || a >= nodes_.size() || b >= nodes_.size() || !is_kin(type)) return;
  add_once(kin_[a], {b, type});
  add_once(kin_[b], {a, reverse(type)});
}

void KinGraph::group_places() {
  group_members_.clear();
  group_start_.clear();
  group_of_.assign(nodes_.size(), kNoPlace);
  std::unordered_map<std::string_view, Index> group_ids;
  std::vector<Index> sizes;
  for (Index i = 0; i < nodes_.size(); ++i) {
    if (nodes_[i].place_key.empty()) continue;
    const auto [at, fresh] = group_ids.try_emplace(nodes_[i].place_key, static_cast<Index>(sizes.size()));
    if (fresh) sizes.push_back(0);
    group_of_[i] = at->second;
    ++sizes[at->second];
  }
  group_start_.assign(sizes.size() + 1, 0);
  for (std::size_t g = 0; g < sizes.size(); ++g) group_start_[g + 1] = group_start_[g] + sizes[g];
  group_members_.resize(group_start_.back());
  std::vector<Index> fill(group_start_.begin(), group_start_.end() - 1);
  for (Index i = 0; i < nodes_.size(); ++i) {
    if (group_of_[i] != kNoPlace) group_members_[fill[group_of_[i]]++] = i;
  }
}

std::span<const Neighbor> KinGraph::kin(Index i) const { return kin_[i]; }

std::span<const KinGraph::Index> KinGraph::place_group(Index i) const {
  if (group_of_.empty() || group_of_[i] == kNoPlace) return {};
  const Index g = group_of_[i];
  return std::span<const Index>(group_members_).subspan(group_start_[g], group_start_[g + 1] - group_start_[g]);
}

std::vector<Neighbor> KinGraph::neighbors(Index i, bool kin_only) const {
  std::vector<Neighbor> out(kin_[i].begin(), kin_[i].end());
  if (kin_only) return out;
  for (const Index member : place_group(i)) {
    if (member != i) out.push_back({member, EdgeType::kSamePlace});
  }
  return out;
}

std::vector<Neighbor> KinGraph::neighbors(std::string_view xref, bool kin_only) const {
  const auto i = find(xref);
  return i ? neighbors(*i, kin_only) : std::vector<Neighbor>{};
}

KinGraph build_graph_from_doc(const truth::GedcomDocument& document) {
  std::vector<PersonNode> nodes;
  for (const GedcomLine& record : document.records()) {
    if (record.tag() == "INDI" && record.has_xref()) nodes.push_back(node_of(record));
  }
  KinGraph graph(std::move(nodes));
  for (const GedcomLine& family : document.records()) {
    if (family.tag() != "FAM") continue;
    const GedcomLine* husband = family.child("HUSB");
    const GedcomLine* wife = family.child("WIFE");
    std::vector<std::optional<KinGraph::Index>> children;
    for (const GedcomLine& line : family.children) {
      if (line.tag() == "CHIL" && !line.value().empty()) children.push_back(graph.find(line.value()));
    }
    const auto h = husband ? graph.find(husband->value()) : std::nullopt;
    const auto w = wife ? graph.find(wife->value()) : std::nullopt;
    if (h && w) graph.add_edge(*h, *w, EdgeType::kSpouse);
    for (const auto& parent : {h, w}) {
      if (!parent) continue;
      for (const auto& child : children) {
        if (child) graph.add_edge(*parent, *child, EdgeType::kParent);
      }
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
      for (std::size_t j = i + 1; j < children.size(); ++j) {
        if (children[i] && children[j]) graph.add_edge(*children[i], *children[j], EdgeType::kSibling);
      }
    }
  }
  graph.group_places();
  return graph;
}

KinGraph load_kin_graph(fs::Env& env, const std::filesystem::path& path) {
  if (path.empty() || !env.is_regular_file(path)) return KinGraph();
  return build_graph_from_doc(truth::load_gedcom(env, path));
}

}  // namespace mirn::kg
