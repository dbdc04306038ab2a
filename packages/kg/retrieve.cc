/*
 * Finds persons in the approved tree that match a few vital facts, together with the relatives
 * reachable from them. run_retrieve loads the kin graph from the truth GED file (an empty graph
 * when the file is absent) and fills an empty query from the find hints. find_anchors scores every
 * node through score_prepared and keeps the best few. expand_from_anchors walks kin edges breadth
 * first from each anchor and adds one same-place hop. rank_hits applies hop decay, the place
 * penalty and the kin bonus and keeps the top hits. The report is then written under a name not
 * yet taken. Graph indices double as positions in the per-node vectors used during expansion.
 */
#include "kg/retrieve.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <span>
#include <string>
#include <utility>

#include "common/clock.h"
#include "common/decimal.h"
#include "common/errors.h"
#include "common/json.h"
#include "common/literal.h"
#include "common/text.h"
#include "docpipe/names.h"
#include "find/plan.h"
#include "truth/truth_store.h"

namespace mirn::kg {
namespace {

using Index = KinGraph::Index;

// A surname, an exact year and a full place match sum to 0.55 + 0.30 + 0.25 = 1.10, which is
// capped at 1.0. A query with nothing but a year gets 0.05 + 0.30 = 0.35 on an exact match and
// 0.05 + 0.18 = 0.23 within the window, so both pass the 0.2 floor.
constexpr double kSurnameWeight = 0.55;
constexpr double kNoSurnameWeight = 0.05;
constexpr double kYearExact = 0.30;
constexpr double kYearNear = 0.18;
constexpr double kYearFar = 0.15;
constexpr double kPlaceWeight = 0.25;
constexpr double kNoPlacePenalty = 0.05;
constexpr double kAnchorFloor = 0.2;
// Names tried for one stamp before giving up: far more than runs in a second.
constexpr int kMaxReportNames = 10000;

// Without a space, find gives npos and substr keeps the whole string.
std::string first_word(std::string_view normalized) { return std::string(normalized.substr(0, normalized.find(' '))); }

// The place match of every distinct birth place against one query place.
std::vector<double> place_matches(const KinGraph& graph, std::string_view query_place) {
  // Only the text before the first comma is matched, so "Milano, Lombardia" matches like "Milano".
  // The tiers are: the place key contains q gives 1.0, the normalised place contains q gives 0.85,
  // and the same first word gives 0.7. An empty q leaves every entry at 0, so every node then
  // takes the no-place penalty.
  const std::string q = docpipe::normalize_italian_name(query_place.substr(0, query_place.find(',')));
  std::vector<double> out(graph.places().size(), 0.0);
  if (q.empty()) return out;
  const std::string q_first = first_word(q);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const KinGraph::Place& place = graph.places()[i];
    if (!place.key.empty() && place.key.find(q) != std::string::npos) {
      out[i] = 1.0;
    } else if (place.norm.find(q) != std::string::npos) {
      out[i] = 0.85;
    } else if (first_word(place.norm) == q_first) {
      out[i] = 0.7;
    }
  }
  return out;
}

// One query's parts that every node is scored against, prepared once.
struct PreparedQuery {
  const AnchorQuery& query;
  std::string surname;  // normalised; empty for none
  bool has_place;
  std::vector<double> place_match;  // by distinct place

  PreparedQuery(const KinGraph& graph, const AnchorQuery& q)
      : query(q),
        surname(q.surname ? docpipe::normalize_italian_name(*q.surname) : std::string()),
        has_place(q.place && !q.place->empty()),
        place_match(has_place ? place_matches(graph, *q.place) : std::vector<double>{}) {}
};

// A non-empty person_xref decides alone: only the node with exactly that xref passes, at 1.0, and
// surname, year and place are ignored. A surname excludes any node where it neither equals
// surname_norm nor appears inside name_norm. The year window is inclusive: for q = 1920 and a
// window of 5, 1925 earns 0.18 but 1926 costs 0.15. A node with no place counts as match 0 and is
// penalised.
std::optional<ScoredAnchor> score_prepared(const KinGraph& graph, Index i, const PreparedQuery& prepared) {
  const AnchorQuery& query = prepared.query;
  const PersonNode& node = graph.node(i);
  if (query.person_xref && !query.person_xref->empty()) {
    if (node.xref != *query.person_xref) return std::nullopt;
    return ScoredAnchor{i, 1.0, {"person_xref"}};
  }
  // The weights add in this order, as doubles, so scores come out the same
  // to the last digit wherever they are computed.
  double total = 0.0;
  std::vector<std::string> reasons;
  if (!prepared.surname.empty()) {
    if (node.surname_norm != prepared.surname && node.name_norm.find(prepared.surname) == std::string::npos) {
      return std::nullopt;
    }
    total += kSurnameWeight;
    reasons.emplace_back("surname");
  } else {
    total += kNoSurnameWeight;
  }
  if (query.birth_year && node.birth_year) {
    const long long q = *query.birth_year;
    const long long y = *node.birth_year;
    if (q == y) {
      total += kYearExact;
      reasons.emplace_back("birth_year_exact");
    } else if (q >= y - query.year_window && q <= y + query.year_window) {
      total += kYearNear;
      reasons.emplace_back("birth_year_window");
    } else {
      total -= kYearFar;
    }
  }
  if (prepared.has_place) {
    const Index place = graph.place_of(i);
    const double m = place == KinGraph::kNoPlace ? 0.0 : prepared.place_match[place];
    if (m > 0) {
      total += kPlaceWeight * m;
      reasons.emplace_back("place");
    } else {
      total -= kNoPlacePenalty;
    }
  }
  // The floor applies to the uncapped total, and the cap to 1.0 comes after.
  if (total < kAnchorFloor) return std::nullopt;
  if (reasons.empty()) reasons.emplace_back("weak");
  return ScoredAnchor{i, std::min(total, 1.0), std::move(reasons)};
}

// Works for an EdgePath and for the vector from edge_types alike.
template <class Types>
Json edge_names(const Types& types) {
  Json out = Json::array();
  for (const EdgeType type : types) out.push_back(edge_type_name(type));
  return out;
}

bool has_kin(const EdgePath& path) { return std::any_of(path.begin(), path.end(), is_kin); }

// A member's text, as Python's str() of a truthy value; nullopt otherwise.
std::optional<std::string> text_member(const Json& object, std::string_view key) {
  const Json& value = json::member(object, key);
  if (!json::truthy(value)) return std::nullopt;
  return text_form(value);
}

std::optional<long long> year_member(const Json& object) {
  const Json& birth_year = json::member(object, "birth_year");
  // A falsy birth_year, 0 included, falls back to "year".
  const Json& value = json::truthy(birth_year) ? birth_year : json::member(object, "year");
  if (value.is_number_integer()) return value.get<long long>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // Floats are truncated toward zero (1920.7 gives 1920). The 9e15 bound keeps the cast inside
    // the long long range.
    if (std::isfinite(d) && std::fabs(d) < 9e15) return static_cast<long long>(d);
    return std::nullopt;
  }
  if (value.is_string()) return text::parse_int(value.get<std::string>());
  return std::nullopt;
}

// The persons a hint map offers, by the first of its forms that holds any.
Json hint_persons(const Json& hints) {
  for (const char* key : {"people", "hints"}) {
    const Json& list = json::member(hints, key);
    if (list.is_array() && !list.empty()) return list;
  }
  if (const Json& subjects = json::member(hints, "subjects"); subjects.is_array() && !subjects.empty()) {
    return subjects;
  }
  if (json::truthy(json::member(hints, "surname")) || json::truthy(json::member(hints, "name"))) {
    return Json::array({hints});
  }
  return Json::array();
}

// An unset value and an empty string both count as blank.
bool blank(const std::optional<std::string>& value) { return value.value_or(std::string()).empty(); }

bool empty_query(const AnchorQuery& q) {
  return blank(q.person_xref) && blank(q.surname) && !q.birth_year && blank(q.place);
}

Json opt_text(const std::optional<std::string>& value) { return value ? Json(*value) : Json(); }

// The report under the first free name: a second run in the same second
// gets the next suffix instead of replacing the first run's report.
std::string write_report(const Project& project, Json& report, const std::string& stamp_id) {
  fs::Env& env = project.env();
  env.create_dirs(project.path("inbox/kg"));
  for (int n = 1;; ++n) {
    const std::string id = n == 1 ? stamp_id : stamp_id + "_" + std::to_string(n);
    const fs::Path path = project.path("inbox/kg/" + id + ".json");
    report["report_id"] = id;
    try {
      env.write_new_atomic(path, json::pretty(report) + "\n");
      return path.string();
    } catch (const IoError& e) {
      if (e.error_number() != EEXIST || n >= kMaxReportNames) throw;
    }
  }
}

}  // namespace

std::vector<EdgeType> ExpandedHit::edge_types() const {
  std::vector<EdgeType> out;
  for (const EdgeType type : edge_path) {
    // A linear search is enough because a path holds at most MAX_HOPS types.
    if (std::find(out.begin(), out.end(), type) == out.end()) out.push_back(type);
  }
  return out;
}

bool ExpandedHit::place_only() const {
  // An anchor's empty path does not count as place-only.
  return !edge_path.empty() &&
         std::all_of(edge_path.begin(), edge_path.end(), [](EdgeType t) { return t == EdgeType::kSamePlace; });
}

std::optional<AnchorQuery> query_from_hints(const Json& hints) {
  if (!hints.is_object() || hints.empty()) return std::nullopt;
  const Json persons = hint_persons(hints);
  if (persons.empty()) return std::nullopt;
  // Only the first person is used; a non-object yields no fields and so no query.
  const Json person = persons.front().is_object() ? persons.front() : Json::object();

  AnchorQuery query;
  query.surname = text_member(person, "surname");
  if (!query.surname) query.surname = text_member(person, "family_name");
  if (!query.surname) {
    std::optional<std::string> name = text_member(person, "name");
    if (!name) name = text_member(person, "full_name");
    if (name) {
      const std::string norm = docpipe::normalize_italian_name(*name);
      // The surname is the last word of the normalised name. A single word gives rfind of npos,
      // plus 1 is 0, so the whole word is used.
      if (!norm.empty()) query.surname = norm.substr(norm.rfind(' ') + 1);
    }
  }
  query.birth_year = year_member(person);
  for (const char* key : {"place", "comune", "birth_place"}) {
    // The assignment keeps the first of place, comune and birth_place that holds a truthy value.
    if ((query.place = text_member(person, key))) break;
  }
  if (!query.surname && !query.birth_year && !query.place) return std::nullopt;
  return query;
}

std::optional<ScoredAnchor> score_person(const KinGraph& graph, Index node, const AnchorQuery& query) {
  // The query is prepared anew for this single node; find_anchors prepares it once for all nodes.
  return score_prepared(graph, node, PreparedQuery(graph, query));
}

std::vector<ScoredAnchor> find_anchors(const KinGraph& graph, const AnchorQuery& query, int top) {
  std::vector<ScoredAnchor> scored;
  if (graph.size() == 0) return scored;
  const PreparedQuery prepared(graph, query);
  for (Index i = 0; i < graph.size(); ++i) {
    if (auto anchor = score_prepared(graph, i, prepared)) scored.push_back(std::move(*anchor));
  }
  const auto better = [&](const ScoredAnchor& a, const ScoredAnchor& b) {
    if (a.score != b.score) return a.score > b.score;
    return graph.node(a.node).xref < graph.node(b.node).xref;
  };
  // Ties go to the smaller xref, and a negative top keeps nothing.
  const std::size_t keep = std::min(scored.size(), static_cast<std::size_t>(std::max(top, 0)));
  std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(keep), scored.end(), better);
  scored.resize(keep);
  return scored;
}

std::vector<ExpandedHit> expand_from_anchors(const KinGraph& graph, const std::vector<ScoredAnchor>& anchors, int hops,
                                             bool include_place) {
  const int limit = std::clamp(hops, 0, MAX_HOPS);
  constexpr Index kNone = UINT32_MAX;
  // best holds one entry per node, and slot maps a node to it. record overwrites a node's entry in
  // place, so the order of best stays the order of first recording.
  std::vector<ExpandedHit> best;                 // in the order first recorded
  std::vector<Index> slot(graph.size(), kNone);  // a node's entry in best
  std::size_t place_hits = 0;
  // The reserve covers the anchors plus their place groups, capped at the node count.
  for (const ScoredAnchor& anchor : anchors) place_hits += graph.place_group(anchor.node).size();
  best.reserve(anchors.size() + std::min(place_hits, graph.size()));
  const auto record = [&](const ExpandedHit& hit) {
    if (slot[hit.node] == kNone) {
      slot[hit.node] = static_cast<Index>(best.size());
      best.push_back(hit);
    } else {
      best[slot[hit.node]] = hit;
    }
  };
  const auto entry = [&](Index node) -> const ExpandedHit* {
    return slot[node] == kNone ? nullptr : &best[slot[node]];
  };

  struct Step {
    Index node;
    int distance;
    EdgePath path;
  };
  // Each walk stamps nodes with its own number, so the array never needs clearing between anchors.
  std::vector<std::uint32_t> seen_in_walk(graph.size(), 0);
  std::vector<std::pair<const Index*, double>> passes;  // place groups gone through, with the score carried
  std::uint32_t walk = 0;
  for (const ScoredAnchor& anchor : anchors) {
    ++walk;
    // An anchor replaces any kin or place entry its node got from an earlier walk.
    record(ExpandedHit{anchor.node, 0, {}, anchor.node, anchor.score, true});

    // Breadth first over kin edges; a walk passes through other anchors and
    // through persons credited to other anchors.
    std::vector<Step> queue{{anchor.node, 0, {}}};
    seen_in_walk[anchor.node] = walk;
    for (std::size_t head = 0; head < queue.size(); ++head) {
      // Nodes at the hop limit are not expanded, so a limit of 0 leaves only the anchors.
      if (queue[head].distance >= limit) continue;
      const Index from = queue[head].node;
      const int distance = queue[head].distance + 1;
      for (const Neighbor& pair : graph.kin(from)) {
        const ExpandedHit* held = entry(pair.node);
        // A node seen earlier in this walk is skipped when its held entry is no farther away.
        // Nodes held by other walks are still queued, so the walk continues through them.
        if (seen_in_walk[pair.node] == walk && held && held->hop_distance <= distance) continue;
        seen_in_walk[pair.node] = walk;
        EdgePath path = queue[head].path;
        path.push_back(pair.type);
        // Anchors are never replaced. A non-anchor is replaced by a shorter path, or by the same
        // distance through a stronger anchor: a hop-2 entry through 0.6 yields to a hop-1 one
        // through 0.4.
        const bool better =
            !held || (!held->is_anchor && (held->hop_distance > distance ||
                                           (held->hop_distance == distance && anchor.score > held->anchor_score)));
        if (better) record(ExpandedHit{pair.node, distance, path, anchor.node, anchor.score, false});
        // The step is queued even when not recorded, so longer paths through this node are still
        // explored.
        queue.push_back({pair.node, distance, path});
      }
    }

    if (limit < 1 || !include_place) continue;
    // An anchor scoring 0.8 carries 0.8 * 0.85 = 0.68 to its place group.
    const double carried = anchor.score * PLACE_FACTOR;
    // Once a group has been gone through with some carried score, each
    // member holds an anchor, a kin hit or a same-place hit carrying at least
    // that much, and nothing ever lowers one: a weaker pass changes nothing.
    const std::span<const Index> group = graph.place_group(anchor.node);
    // Passes are keyed by the group's data pointer, so anchors sharing a group share one record.
    const auto done =
        std::find_if(passes.begin(), passes.end(), [&](const auto& p) { return p.first == group.data(); });
    if (done != passes.end() && carried <= done->second) continue;
    if (done == passes.end()) {
      passes.emplace_back(group.data(), carried);
    } else {
      done->second = carried;
    }
    for (const Index member : group) {
      if (member == anchor.node) continue;
      const ExpandedHit* held = entry(member);
      // A member is left alone when it is an anchor, a kin hit, or a same-place hit already
      // carrying at least this score.
      if (held && (held->is_anchor || !held->place_only() || carried <= held->anchor_score)) continue;
      record(ExpandedHit{member, 1, {EdgeType::kSamePlace}, anchor.node, carried, false});
    }
  }
  return best;
}

// A kin hit at hop 2 from an anchor of 0.8 scores 0.8 * 0.55² + 0.05 ≈ 0.292. A same-place hit
// carrying 0.68 scores 0.68 * 0.55 * 0.35 ≈ 0.131 and gets no kin bonus.
std::vector<RankedHit> rank_hits(const KinGraph& graph, const std::vector<ExpandedHit>& hits, int top) {
  // HOP_DECAY raised to 1..3, as pow gives it.
  static const double kDecay[] = {std::pow(HOP_DECAY, 1), std::pow(HOP_DECAY, 2), std::pow(HOP_DECAY, 3)};
  std::vector<RankedHit> ranked;
  ranked.reserve(hits.size());
  for (const ExpandedHit& hit : hits) {
    double score = hit.anchor_score;
    if (!hit.is_anchor) {
      const int hop = std::max(hit.hop_distance, 1);
      score = hit.anchor_score * (hop <= MAX_HOPS ? kDecay[hop - 1] : std::pow(HOP_DECAY, hop));
      if (hit.place_only()) score *= PLACE_ONLY_PENALTY;
      if (has_kin(hit.edge_path)) score += KIN_BONUS;
    }
    ranked.push_back({hit, score});
  }
  // xrefs are unique, so the order is total and only the kept part needs sorting.
  const auto before = [&](const RankedHit& a, const RankedHit& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.hit.hop_distance != b.hit.hop_distance) return a.hit.hop_distance < b.hit.hop_distance;
    return graph.node(a.hit.node).xref < graph.node(b.hit.node).xref;
  };
  // A top below 1 still keeps one hit when there are any.
  const std::size_t keep = std::min(ranked.size(), static_cast<std::size_t>(std::max(top, 1)));
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(keep), ranked.end(), before);
  ranked.resize(keep);
  return ranked;
}

Json result_item(const KinGraph& graph, const RankedHit& ranked) {
  const ExpandedHit& hit = ranked.hit;
  // Scores are rounded to 4 places only here; ranking used the unrounded values.
  return Json{{"xref", graph.node(hit.node).xref},
              {"band", hit.is_anchor ? "anchor" : "neighbor"},
              {"score", round_decimal(ranked.score, 4)},
              {"hop_distance", hit.hop_distance},
              {"edge_path", edge_names(hit.edge_path)},
              {"edge_types", edge_names(hit.edge_types())},
              {"via_anchor", graph.node(hit.via_anchor).xref},
              {"person", node_to_dict(graph.node(hit.node))}};
}

Json run_retrieve(const Project& project, const RetrieveRequest& request) {
  project.require_exists();
  const fs::Path tree = truth::truth_ged_path(project);
  const bool present = project.env().is_regular_file(tree);
  // Without the tree file the graph is empty, so the report has no anchors, no results and a
  // node_count of 0.
  const KinGraph graph = present ? load_kin_graph(project.env(), tree) : KinGraph();

  AnchorQuery query = request.query;
  // An empty person_xref is dropped, so it neither decides scoring nor shows as "" in the echoed
  // query.
  if (blank(query.person_xref)) query.person_xref.reset();
  // Hints are consulted only when the query is still empty and use_find_hints is set. A hint query
  // replaces the request's query, year_window included.
  if (empty_query(query) && request.use_find_hints) {
    try {
      if (auto hinted = query_from_hints(find::hints_from_project(project).to_json())) query = *hinted;
    } catch (const std::exception&) {
      // Hints are a convenience: without them the query stays empty.
    }
  }

  // find_anchors keeps its default five anchors, and expansion always includes the place hop.
  const std::vector<ScoredAnchor> anchors = find_anchors(graph, query);
  const std::vector<RankedHit> ranked =
      rank_hits(graph, expand_from_anchors(graph, anchors, request.hops, true), request.top);
  Json results = Json::array();
  int anchor_count = 0;
  for (const RankedHit& hit : ranked) {
    anchor_count += hit.hit.is_anchor ? 1 : 0;
    results.push_back(result_item(graph, hit));
  }

  // The same stamp serves as retrieved_at and as the base of the report name.
  const std::string stamp = clock::utc_compact(project.clock().now());
  Json report = Json{{"schema", RETRIEVE_SCHEMA},
                     {"status", "PROVISIONAL"},
                     {"merge", "HUMAN_GATE_REQUIRED"},
                     {"project_id", project.id()},
                     {"pattern", "anchor_then_expand"},
                     {"doctrine", Json{{"provisional_not_pedigree", true},
                                       {"no_embedding_neighbor_rank", true},
                                       {"no_auto_merge", true},
                                       {"kamr_vendor", false}}},
                     {"query", Json{{"person", opt_text(query.person_xref)},
                                    {"surname", opt_text(query.surname)},
                                    {"birth_year", query.birth_year ? Json(*query.birth_year) : Json()},
                                    {"place", opt_text(query.place)},
                                    {"hops", request.hops},
                                    {"top", request.top}}},
                     {"truth_ged_present", present},
                     {"node_count", graph.size()},
                     {"anchor_count", anchor_count},
                     {"results", std::move(results)},
                     {"retrieved_at", stamp},
                     {"report_id", nullptr}};
  // Without writing, report_id and path stay null.
  if (!request.write_report) {
    report["path"] = nullptr;
    return report;
  }
  const std::string path = write_report(project, report, "retrieve_" + stamp);
  report["path"] = path;
  return report;
}

}  // namespace mirn::kg
