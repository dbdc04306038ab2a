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

// What the approval will write, read and checked before the tree is touched.
struct ApprovedFact {
  std::string xref;
  bool creates_indi = false;
  std::optional<std::string> indi_name;
  std::string tag;
  std::optional<std::string> date;
  std::optional<std::string> place;
  std::string note;
};

std::optional<std::string> one_line_text(const Json& value, const std::string& field) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) throw InvalidValueError(field + " must be text");
  const std::string& text = value.get_ref<const std::string&>();
  require_one_line(field, text);
  return text;
}

ApprovedFact read_fact(const Json& proposal) {
  ApprovedFact fact;
  const Json& xref = json::member(proposal, "xref");
  if (xref.is_null()) throw InvalidValueError("proposal missing xref");
  if (!xref.is_string() || !is_person_xref(xref.get_ref<const std::string&>())) {
    throw InvalidValueError("invalid person xref: " + literal(xref));
  }
  fact.xref = xref.get<std::string>();
  fact.creates_indi = json::member(proposal, "creates_indi") == true;
  if (const Json& name = json::member(proposal, "indi_name"); name.is_string()) {
    fact.indi_name = one_line_text(name, "proposal indi_name");
  }

  const Json& body = json::member(proposal, "fact");
  if (!body.is_object()) throw InvalidValueError("proposal fact must be an object");
  const Json& tag = json::member(body, "tag");
  if (!tag.is_string() || tag.get_ref<const std::string&>().empty()) {
    throw InvalidValueError("proposal fact.tag required");
  }
  fact.tag = tag.get<std::string>();
  if (!is_gedcom_tag(fact.tag)) throw InvalidValueError("invalid proposal fact.tag: " + literal(tag));
  fact.date = one_line_text(json::member(body, "date"), "proposal fact.date");
  fact.place = one_line_text(json::member(body, "place"), "proposal fact.place");

  const Json& packet = json::member(proposal, "evidence_packet_id");
  fact.note = "from evidence " + (packet.is_null() ? std::string() : text_form(packet)) + "; HUMAN_GATE approved";
  return fact;
}

GedcomLine& person_for(GedcomDocument& tree, const ApprovedFact& fact) {
  GedcomLine::Lines& records = tree.records();
  const auto same_xref = [&](const GedcomLine& record) { return record.xref() == fact.xref; };
  const auto found = std::find_if(records.begin(), records.end(), same_xref);
  if (found != records.end() && found->tag() == "INDI") return *found;
  if (!fact.creates_indi) throw InvalidValueError("INDI not found in truth.ged: " + fact.xref);
  // A second record under one identifier would make every reference ambiguous.
  if (found != records.end()) {
    throw InvalidValueError("xref already names a " + std::string(found->tag()) + " record in truth.ged: " + fact.xref);
  }
  const std::string name = text::strip(fact.indi_name.value_or(""));
  if (name.empty()) throw InvalidValueError("creates_indi proposal missing indi_name");

  const auto trailer =
      std::find_if(records.begin(), records.end(), [](const GedcomLine& record) { return record.tag() == "TRLR"; });
  GedcomLine& person = *records.emplace(trailer, 0, "INDI", "", fact.xref);
  person.children.emplace_back(1, "NAME", name);
  return person;
}

void apply_fact(const std::string& project_id, const ApprovedFact& fact, const std::optional<std::string>& vault_root,
                const Standing& standing) {
  const Path path = truth_ged_path(project_id, vault_root);
  if (!fs::is_regular_file(path)) seed_empty_truth_gedcom(project_id, vault_root, standing);
  if (!fs::is_regular_file(path)) throw NotFoundError("truth.ged not found for project " + project_id);

  GedcomDocument tree = load_gedcom(path);
  GedcomLine& person = person_for(tree, fact);
  FactFields fields;
  if (fact.date && !fact.date->empty()) fields.date = iso_date_to_gedcom(*fact.date);
  fields.place = fact.place;
  fields.note = fact.note;
  fields.type_value = std::string(APPROVED_TYPE);
  set_or_update_fact(person, fact.tag, fields);
  write_truth_gedcom(path, tree, standing, "write_truth");
}

}  // namespace

Json approve_proposal(const std::string& project_id, const std::string& proposal_id,
                      const std::optional<std::string>& vault_root, const std::string& approved_by,
                      const Standing& standing) {
  Json proposal = load_proposal(project_id, proposal_id, vault_root);
  require_pending(proposal, proposal_id);
  apply_fact(project_id, read_fact(proposal), vault_root, standing);
  proposal["status"] = "approved";
  proposal["approved_by"] = approved_by;
  save_proposal(project_id, proposal, vault_root);
  return proposal;
}

}  // namespace mirn::truth
