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

// The person the fact goes to: the tree's INDI record of that identifier, or
// the new one a new-person proposal makes, inserted before the trailer.
GedcomLine& person_for(GedcomDocument& tree, const Proposal& proposal) {
  const std::string xref = person_xref(proposal);
  const bool creates_indi = proposal.member("creates_indi") == true;
  GedcomLine::Lines& records = tree.records();
  const auto found =
      std::find_if(records.begin(), records.end(), [&](const GedcomLine& record) { return record.xref() == xref; });
  if (found != records.end() && found->tag() == "INDI") {
    // The tree was replaced, or another approval took the identifier, since
    // the person was proposed: the fact would land on someone else.
    if (creates_indi) {
      throw InvalidValueError("proposal creates " + xref + ", which the tree already holds; propose the person again");
    }
    return *found;
  }
  if (!creates_indi) throw InvalidValueError("INDI not found in truth.ged: " + xref);
  // A second record under one identifier would make every reference ambiguous.
  if (found != records.end()) {
    throw InvalidValueError("xref already names a " + std::string(found->tag()) + " record in truth.ged: " + xref);
  }
  const Json& indi_name = proposal.member("indi_name");
  std::string name;
  if (indi_name.is_string()) name = text::strip(one_line_text(indi_name, "proposal indi_name").value_or(""));
  if (name.empty()) throw InvalidValueError("creates_indi proposal missing indi_name");

  const auto trailer =
      std::find_if(records.begin(), records.end(), [](const GedcomLine& record) { return record.tag() == "TRLR"; });
  GedcomLine& person = *records.emplace(trailer, 0, "INDI", "", xref);
  person.children.emplace_back(1, "NAME", name);
  return person;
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

// Checks and writes in the order of the approval's steps, so that the first
// fault a proposal has is the one reported. Returns what puts the tree back
// as it stood before the fact was written.
fs::Undo apply_fact(const Project& project, const Proposal& proposal, const Standing& standing) {
  const Path path = truth_ged_path(project);
  fs::Env& env = project.env();
  if (!env.is_regular_file(path)) seed_empty_truth_gedcom(project, standing);
  if (!env.is_regular_file(path)) throw NotFoundError("truth.ged not found for project " + project.id());

  std::string before = read_gedcom_text(env, path);
  GedcomDocument tree = parse_gedcom(before);
  GedcomLine& person = person_for(tree, proposal);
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
  fs::Undo tree_undo = apply_fact(project, proposal, standing);
  proposal.approve(approved_by);
  save_proposal(project, proposal);
  tree_undo.release();
  return proposal;
}

}  // namespace mirn::truth
