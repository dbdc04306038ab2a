#include "truth/merge.h"

#include <algorithm>

#include "common/errors.h"
#include "common/fs.h"
#include "common/literal.h"
#include "common/text.h"
#include "truth/gate_ids.h"
#include "truth/gedcom_facts.h"
#include "truth/proposals.h"

namespace mirn::truth {
namespace {

std::optional<std::string> one_line_text(const Json& value, const std::string& field) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) throw InvalidValueError(field + " must be text");
  const std::string& text = value.get_ref<const std::string&>();
  require_one_line(field, text);
  return text;
}

std::string person_xref(const Proposal& proposal) {
  const Json& xref = proposal.member("xref");
  if (xref.is_null()) throw InvalidValueError("proposal missing xref");
  if (!xref.is_string() || !is_person_xref(xref.get_ref<const std::string&>())) {
    throw InvalidValueError("invalid person xref: " + literal(xref));
  }
  return xref.get<std::string>();
}

// A new person record under the identifier, holding the proposal's name,
// put in the list before `at`.
GedcomLine& add_person(GedcomLine::Lines& records, GedcomLine::Lines::iterator at, const Proposal& proposal,
                       const std::string& xref) {
  const Json& indi_name = proposal.member("indi_name");
  std::string name;
  if (indi_name.is_string()) name = text::strip(one_line_text(indi_name, "proposal indi_name").value_or(""));
  if (name.empty()) throw InvalidValueError("creates_indi proposal missing indi_name");
  GedcomLine& person = *records.emplace(at, 0, "INDI", "", xref);
  person.children.emplace_back(1, "NAME", name);
  return person;
}

// Where the fact goes: the tree's INDI record of that identifier, or the new
// one a new-person proposal makes, inserted before the trailer. For a new
// person whose identifier the tree already holds, `held` names that record
// instead.
struct Subject {
  GedcomLine* person = nullptr;
  const GedcomLine* held = nullptr;
};

Subject subject_of(GedcomDocument& tree, const Proposal& proposal) {
  const std::string xref = person_xref(proposal);
  const bool creates_indi = proposal.member("creates_indi") == true;
  GedcomLine::Lines& records = tree.records();
  const auto found =
      std::find_if(records.begin(), records.end(), [&](const GedcomLine& record) { return record.xref() == xref; });
  if (found != records.end() && found->tag() == "INDI") {
    return creates_indi ? Subject{.held = &*found} : Subject{.person = &*found};
  }
  if (!creates_indi) throw InvalidValueError("INDI not found in truth.ged: " + xref);
  // A second record under one identifier would make every reference ambiguous.
  if (found != records.end()) {
    throw InvalidValueError("xref already names a " + std::string(found->tag()) + " record in truth.ged: " + xref);
  }
  const auto trailer =
      std::find_if(records.begin(), records.end(), [](const GedcomLine& record) { return record.tag() == "TRLR"; });
  return Subject{.person = &add_person(records, trailer, proposal, xref)};
}

std::string fact_tag(const Json& body) {
  const Json& tag = json::member(body, "tag");
  if (!tag.is_string() || tag.get_ref<const std::string&>().empty()) {
    throw InvalidValueError("proposal fact.tag required");
  }
  if (!is_gedcom_tag(tag.get_ref<const std::string&>())) {
    throw InvalidValueError("invalid proposal fact.tag: " + literal(tag));
  }
  return tag.get<std::string>();
}

// Puts the proposal's fact on the person, after the checks of the fact's steps.
void put_fact(GedcomLine& person, const Proposal& proposal) {
  const Json& body = proposal.member("fact");
  if (!body.is_object()) throw InvalidValueError("proposal fact must be an object");
  const std::string tag = fact_tag(body);
  const std::optional<std::string> date = one_line_text(json::member(body, "date"), "proposal fact.date");
  const std::optional<std::string> place = one_line_text(json::member(body, "place"), "proposal fact.place");
  const Json& packet = proposal.member("evidence_packet_id");

  FactFields fields;
  if (date && !date->empty()) fields.date = iso_date_to_gedcom(*date);
  fields.place = place;
  fields.note = "from evidence " + (packet.is_null() ? std::string() : text_form(packet)) + "; HUMAN_GATE approved";
  fields.type_value = std::string(APPROVED_TYPE);
  set_or_update_fact(person, tag, fields);
}

bool same_record(const GedcomLine& a, const GedcomLine& b) {
  GedcomDocument one;
  GedcomDocument other;
  one.records().push_back(a);
  other.records().push_back(b);
  return one == other;
}

// The tree holds a new person's identifier. It is this very person only when
// the record is exactly what the proposal writes and no other approved
// proposal made it: an approval of this one that wrote the tree and was cut
// off before it closed the proposal. Anything else (a replaced tree, another
// proposal's person) would be someone else.
bool written_by_this_proposal(const Project& project, const GedcomLine& held, const Proposal& proposal) {
  GedcomDocument apart;
  try {
    GedcomLine& person = add_person(apart.records(), apart.records().end(), proposal, std::string(held.xref()));
    put_fact(person, proposal);
    if (!same_record(held, person)) return false;
  } catch (const InvalidValueError&) {
    return false;
  }
  const std::vector<Proposal> approved = review_proposals(project, std::string("approved"));
  return std::none_of(approved.begin(), approved.end(), [&](const Proposal& other) {
    return other.member("creates_indi") == true && other.member("xref") == proposal.member("xref") &&
           other.member("proposal_id") != proposal.member("proposal_id");
  });
}

// Checks and writes in the order of the approval's steps, so that the first
// fault a proposal has is the one reported. Returns what puts the tree back
// as it stood before the fact was written; nothing when the tree already
// held the fact, as it does after an approval killed between its two writes,
// which the standing still has to allow.
std::optional<fs::Undo> apply_fact(const Project& project, const Proposal& proposal, const Standing& standing) {
  const Path path = truth_ged_path(project);
  fs::Env& env = project.env();
  if (!env.is_regular_file(path)) seed_empty_truth_gedcom(project, standing);
  if (!env.is_regular_file(path)) throw NotFoundError("truth.ged not found for project " + project.id());

  std::string before = read_gedcom_text(env, path);
  GedcomDocument tree = parse_gedcom(before);
  const Subject subject = subject_of(tree, proposal);
  if (subject.held) {
    if (!written_by_this_proposal(project, *subject.held, proposal)) {
      throw InvalidValueError("proposal creates " + person_xref(proposal) +
                              ", which the tree already holds; propose the person again");
    }
    require_truth_standing(standing, "write_truth");
    return std::nullopt;
  }
  const GedcomLine unchanged = *subject.person;
  put_fact(*subject.person, proposal);
  if (same_record(unchanged, *subject.person)) {
    require_truth_standing(standing, "write_truth");
    return std::nullopt;
  }
  fs::Undo undo(env, path, std::move(before));
  write_truth_gedcom(project, tree, standing, "write_truth");
  return undo;
}

}  // namespace

Proposal approve_proposal(const Project& project, const std::string& proposal_id, const std::string& approved_by,
                          const Standing& standing) {
  Proposal proposal = load_proposal(project, proposal_id);
  proposal.require_pending(proposal_id);
  // The tree first, then the proposal; a proposal that cannot be saved puts
  // the old tree back, so that the project keeps its old state.
  std::optional<fs::Undo> tree_undo = apply_fact(project, proposal, standing);
  proposal.approve(approved_by);
  save_proposal(project, proposal);
  if (tree_undo) tree_undo->release();
  return proposal;
}

}  // namespace mirn::truth
