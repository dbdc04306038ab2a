// The tree knowledge graph: one node per person of an approved tree, with a
// normalised name, birth year and a coarse birth-place key, joined by kin
// edges from the families and by shared birth places. Built afresh for each
// retrieval and never written anywhere.
//
// Persons who share a place key are kept as one group, not as a pair for
// every two of them: a tree with a few large birth places would otherwise
// need memory in the square of its size. A node's neighbours are its kin
// pairs in insertion order, then the other members of its group in node
// order, which is the list that adding every same-place pair would give.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/fs.h"
#include "common/json_fwd.h"
#include "truth/gedcom.h"

namespace mirn::kg {

enum class EdgeType : std::uint8_t { kSpouse, kParent, kChild, kSibling, kSamePlace };

// "spouse", "parent", "child", "sibling", "same_place".
std::string_view edge_type_name(EdgeType type);
constexpr bool is_kin(EdgeType type) { return type != EdgeType::kSamePlace; }

struct PersonNode {
  std::string xref;  // with its at-signs
  std::string name;  // the first NAME line's value
  std::string name_norm;
  std::string surname_norm;
  std::optional<int> birth_year;
  std::string birth_plac;  // the first birth event's PLAC, trimmed
  std::string place_key;   // "belfiore:<code>", or the normalised first segment
  std::string sex;
};

// xref, name, surname_norm, birth_year, birth_plac, place_key.
Json node_to_dict(const PersonNode& node);

// One entry of a node's neighbour list.
struct Neighbor {
  std::uint32_t node;
  EdgeType type;
  bool operator==(const Neighbor&) const = default;
};

class KinGraph {
 public:
  using Index = std::uint32_t;
  static constexpr Index kNoPlace = UINT32_MAX;

  KinGraph() = default;
  // The nodes in order; a later node with an xref already present takes the
  // earlier one's place, as a map assigned twice keeps its first position.
  // Each node's place_key is computed here from its birth place, once per
  // distinct place.
  explicit KinGraph(std::vector<PersonNode> nodes);
  // The xref views point into the nodes.
  KinGraph(const KinGraph&) = delete;
  KinGraph& operator=(const KinGraph&) = delete;
  KinGraph(KinGraph&&) = default;
  KinGraph& operator=(KinGraph&&) = default;

  std::size_t size() const { return nodes_.size(); }
  const std::vector<PersonNode>& nodes() const { return nodes_; }
  const PersonNode& node(Index i) const { return nodes_[i]; }
  std::optional<Index> find(std::string_view xref) const;

  // Adds (b, type) to a's kin list and (a, reverse type) to b's, each unless
  // already there; "parent" and "child" reverse into each other. Nothing
  // happens when a equals b or either is absent. Kin types only.
  void add_edge(std::string_view a, std::string_view b, EdgeType type);
  void add_edge(Index a, Index b, EdgeType type);
  // Groups the nodes with a place key, groups in order of first appearance
  // and members in node order. Called once, after the kin edges.
  void group_places();

  // Kin pairs in insertion order.
  std::span<const Neighbor> kin(Index i) const;
  // The members of i's place group, i itself included, in node order; empty
  // when i has no place key.
  std::span<const Index> place_group(Index i) const;
  // Kin pairs, then (member, same_place) for every other member of the group.
  std::vector<Neighbor> neighbors(Index i, bool kin_only = false) const;
  // The same by xref; an xref that is not a node gives an empty list.
  std::vector<Neighbor> neighbors(std::string_view xref, bool kin_only = false) const;

  // Distinct birth places: the node's index into places(), kNoPlace for none.
  Index place_of(Index i) const { return place_of_[i]; }
  struct Place {
    std::string norm;  // the whole birth place, normalised
    std::string key;
  };
  const std::vector<Place>& places() const { return places_; }

 private:
  void index_nodes();

  std::vector<PersonNode> nodes_;
  std::unordered_map<std::string_view, Index> index_;
  std::vector<std::vector<Neighbor>> kin_;
  std::vector<Index> place_of_;
  std::vector<Place> places_;
  // Members of every group one after the other; group_start_ marks where
  // each begins (one more entry for the end).
  std::vector<Index> group_members_;
  std::vector<Index> group_start_;
  std::vector<Index> group_of_;  // kNoPlace for a node without a place key
};

// The node fields of one individual record; place keys are left to the graph.
// Surname: the first /slashed/ part normalised, else the last word of the
// normalised name. Birth year: a whole-word year from 1800 to 2099 in the
// first birth event's first DATE.
std::string surname_of(std::string_view name, std::string_view name_norm);
std::optional<int> birth_year_of(std::string_view date);

// The coarse key of a birth place: "belfiore:" and the comune's code when
// the comune lookup answers the first comma segment, else that segment
// normalised; empty for an empty place.
std::string place_key_of(std::string_view birth_plac);

KinGraph build_graph_from_doc(const truth::GedcomDocument& document);
// The same graph straight from a tree's text, without building its line
// tree; a text that does not parse fails as parse_gedcom fails.
KinGraph build_graph_from_text(std::string_view text);
// An empty graph when the path is not a regular file; the reader's failure
// when the tree does not parse.
KinGraph load_kin_graph(fs::Env& env, const std::filesystem::path& path);

}  // namespace mirn::kg
