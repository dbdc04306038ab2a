// Multi-hop retrieval over the approved tree: persons scored against a few
// vital facts become anchors, the walk goes out from them over kin edges
// and one same-place hop, and everything reached is ranked with a fixed hop
// decay. No embedding, no model; the tree is only read and the report is
// provisional.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "common/json_fwd.h"
#include "common/project.h"
#include "kg/graph.h"

namespace mirn::kg {

inline constexpr int ANCHORS_KEPT = 5;
inline constexpr int YEAR_WINDOW = 5;
inline constexpr int DEFAULT_HOPS = 2;
inline constexpr int MAX_HOPS = 3;
inline constexpr double PLACE_FACTOR = 0.85;
inline constexpr double HOP_DECAY = 0.55;
inline constexpr double PLACE_ONLY_PENALTY = 0.35;
inline constexpr double KIN_BONUS = 0.05;
inline constexpr int DEFAULT_TOP = 20;
inline constexpr std::string_view RETRIEVE_SCHEMA = "mirn.kg.retrieve.v1";

struct AnchorQuery {
  std::optional<std::string> person_xref;
  std::optional<std::string> surname;
  std::optional<long long> birth_year;
  std::optional<std::string> place;
  int year_window = YEAR_WINDOW;
};

struct ScoredAnchor {
  KinGraph::Index node;
  double score;
  std::vector<std::string> reasons;  // "weak" when none applies
};

// The edge types along a walk from an anchor, in walking order: at most
// MAX_HOPS of them, held without an allocation.
class EdgePath {
 public:
  EdgePath() = default;
  EdgePath(std::initializer_list<EdgeType> types) {
    for (const EdgeType type : types) push_back(type);
  }
  void push_back(EdgeType type) {
    if (size_ < types_.size()) types_[size_++] = type;
  }
  const EdgeType* begin() const { return types_.data(); }
  const EdgeType* end() const { return types_.data() + size_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool operator==(const EdgePath& other) const { return std::equal(begin(), end(), other.begin(), other.end()); }

 private:
  std::array<EdgeType, MAX_HOPS> types_{};
  std::uint8_t size_ = 0;
};

struct ExpandedHit {
  KinGraph::Index node;
  int hop_distance = 0;
  EdgePath edge_path;
  KinGraph::Index via_anchor;
  double anchor_score = 0.0;  // what the hit carries from its anchor
  bool is_anchor = false;

  // The distinct types of the path, in order of first appearance.
  std::vector<EdgeType> edge_types() const;
  bool place_only() const;
};

struct RankedHit {
  ExpandedHit hit;
  double score;  // final, before rounding
};

// A query from the dictionary form of the find hints (members people or
// hints, subjects, or the map itself as one person); nullopt when it gives
// no surname, year or place.
std::optional<AnchorQuery> query_from_hints(const Json& hints);

// nullopt when the node is excluded; otherwise its score and reasons.
std::optional<ScoredAnchor> score_person(const KinGraph& graph, KinGraph::Index node, const AnchorQuery& query);
// The best `top` persons, by score and then xref.
std::vector<ScoredAnchor> find_anchors(const KinGraph& graph, const AnchorQuery& query, int top = ANCHORS_KEPT);
// Every person reached, in the order first recorded; hops clamped to 0..3.
std::vector<ExpandedHit> expand_from_anchors(const KinGraph& graph, const std::vector<ScoredAnchor>& anchors,
                                             int hops = DEFAULT_HOPS, bool include_place = true);
// Final scores, sorted by score, hop and xref; at least one kept.
std::vector<RankedHit> rank_hits(const KinGraph& graph, const std::vector<ExpandedHit>& hits, int top = DEFAULT_TOP);
Json result_item(const KinGraph& graph, const RankedHit& ranked);

struct RetrieveRequest {
  AnchorQuery query;
  int hops = DEFAULT_HOPS;
  int top = DEFAULT_TOP;
  bool write_report = true;
  bool use_find_hints = true;
};

// The report; when writing, also inbox/kg/retrieve_<stamp>.json under the
// first free name (retrieve_<stamp>_2.json, ...), never replacing one.
// NotFoundError for a missing project, the reader's failure for a tree that
// does not parse.
Json run_retrieve(const Project& project, const RetrieveRequest& request);

}  // namespace mirn::kg
