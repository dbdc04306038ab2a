/*
 * Turns a typed person into a pending proposal that, once approved, creates a new INDI.
 * propose_new_person first normalises the name, date, place and notes and checks the tree-bound
 * values with require_one_line. Unless forced, it then asks find_duplicate_person, which looks at
 * the tree file first and the saved proposals second and reports the first soft collision as an
 * object carrying a message. Next it allocates an xref above every numbered INDI and every
 * proposal xref, writes an ep_person_ evidence packet, and builds and saves a proposal from it.
 * The packet must be accepted before propose_from_packet can load it by id.
 */
#include "truth/new_person.h"

#include <vector>

#include "common/errors.h"
#include "common/fs.h"
#include "common/ids.h"
#include "common/literal.h"
#include "common/regex.h"
#include "common/text.h"
#include "extract/person_key.h"
#include "truth/gate_ids.h"
#include "truth/gedcom_facts.h"
#include "truth/packets.h"
#include "truth/proposals.h"
#include "truth/truth_store.h"

namespace mirn::truth {
namespace {

using extract::PersonIdentity;

// Strips surrounding whitespace. A value made only of whitespace becomes absent, so " " counts the
// same as not given.
std::optional<std::string> non_empty(std::optional<std::string> value) {
  if (value) *value = text::strip(*value);
  if (value && value->empty()) return std::nullopt;
  return value;
}

// Anything that is not a JSON string, null and numbers included, yields "", which callers treat as
// missing.
std::string trimmed_text(const Json& value) {
  return value.is_string() ? text::strip(value.get_ref<const std::string&>()) : "";
}

// The tree's NAME value in the form a person would type it.
std::string tree_display_name(const std::string& tree_name, const std::string& typed_display) {
  // Each slash and the whitespace around it becomes one space. "Mario /Rossi/" becomes "Mario
  // Rossi " and then "Mario Rossi" after the strip. If that leaves nothing, the raw trimmed name
  // is used, and failing that, the typed name.
  static const Regex slash(R"(\s*/\s*)");
  const std::string trimmed = text::strip(tree_name);
  std::string shown = extract::strip_honorific(text::strip(slash.sub(text::sanitize(tree_name), " ")));
  if (shown.empty()) shown = trimmed;
  return shown.empty() ? typed_display : shown;
}

// Walks the INDIs in document order and builds each one's identity from NAME, the year found in
// BIRT.DATE and BIRT.PLAC. INDIs whose identity does not parse are skipped, and the first
// collision wins.
Json tree_duplicate(const GedcomDocument& tree, const PersonIdentity& typed, const std::string& typed_display) {
  for (const GedcomLine* indi : tree.individuals()) {
    const std::string name = get_name(*indi).value_or("");
    std::optional<std::string> year;
    std::optional<std::string> place;
    if (const GedcomLine* birth = indi->child("BIRT")) {
      if (const GedcomLine* date = birth->child("DATE")) year = extract::find_birth_year(date->value());
      if (const GedcomLine* plac = birth->child("PLAC")) place = std::string(plac->value());
    }
    const auto identity = extract::parse_person_identity(name, year, place);
    if (!identity || !extract::identities_collide(*identity, typed)) continue;
    const std::string shown = tree_display_name(name, typed_display);
    return Json{{"code", "ALREADY_ON_TREE"},
                {"kind", "on_tree"},
                {"display_name", shown},
                {"xref", std::string(indi->xref())},
                {"message", "[ALREADY_ON_TREE] " + shown +
                                " is already on your tree \u2014 open Tree. If this is a different person with the "
                                "same name, choose Add anyway."}};
  }
  // A null result means no duplicate; find_duplicate_person tests it with is_null.
  return nullptr;
}

// Only proposals whose creates_indi equals true take part, so proposals about people already on
// the tree never count. The name comes from display_name, then indi_name, and a proposal with
// neither is skipped.
Json pending_duplicate(const std::vector<Proposal>& pending, const PersonIdentity& typed) {
  for (const Proposal& proposal : pending) {
    if (proposal.member("creates_indi") != true) continue;
    std::string name = trimmed_text(proposal.member("display_name"));
    if (name.empty()) name = trimmed_text(proposal.member("indi_name"));
    if (name.empty()) continue;
    const Json& fact = proposal.member("fact");
    std::optional<std::string> year;
    std::optional<std::string> place;
    if (fact.is_object()) {
      // The date may be any JSON value. text_form turns it into text before the year is searched.
      if (const Json& date = json::member(fact, "date"); !date.is_null()) {
        year = extract::find_birth_year(text_form(date));
      }
      if (std::string p = trimmed_text(json::member(fact, "place")); !p.empty()) place = std::move(p);
    }
    const auto identity = extract::parse_person_identity(name, year, place);
    if (!identity || !extract::identities_collide(*identity, typed)) continue;
    const Json& id = proposal.member("proposal_id");
    // With no proposal_id, the message leaves out the parenthesised id.
    const std::string proposal_id = id.is_null() ? "" : text_form(id);
    return Json{{"code", "ALREADY_PENDING"},
                {"kind", "pending"},
                {"display_name", name},
                {"proposal_id", proposal_id},
                {"message", "[ALREADY_PENDING] " + name + " is already waiting in Approve" +
                                (proposal_id.empty() ? "" : " (" + proposal_id + ")") +
                                ". Open Approve to add them. If this is a different person, choose Add anyway."}};
  }
  return nullptr;
}

// Decimal numbers of any length, compared and incremented as digit strings.
std::string without_leading_zeros(const std::string& digits) {
  // "007" becomes "7". All zeros, or an empty string, becomes "0", so each number has a single
  // form and the comparison below is exact.
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? "0" : digits.substr(first);
}

// Expects both inputs without leading zeros. A longer string is then the larger number, and at
// equal length text order matches digit order: "99" < "100" by length, "120" < "121" by text.
bool numerically_less(const std::string& a, const std::string& b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Carries from the right with no fixed width, so it cannot overflow: "129" gives "130", and "99"
// gives "00" and then "100".
std::string plus_one(std::string digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return digits;
    }
    digits[i] = '0';
  }
  return "1" + digits;
}

// Only xrefs matching @I<digits>@ as a whole count; @F1@ or @I1a@ are ignored. largest only ever
// grows.
void raise_to_number_of(const std::string& xref, std::string& largest) {
  static const Regex numbered(R"(@I(\d+)@)");
  const std::string subject = text::sanitize(xref);
  const auto match = numbered.fullmatch(subject);
  if (!match) return;
  const std::string number = without_leading_zeros(text::decimal_digits(match->group(1)));
  if (numerically_less(largest, number)) largest = number;
}

// The last word becomes the slashed surname and earlier words the given names. "Anna Maria Rossi"
// gives "Anna Maria /Rossi/", and "Rossi" alone gives "/Rossi/". Callers pass a non-blank name, so
// words is never empty.
std::string gedcom_name(const std::string& display_name) {
  const std::vector<std::string> words = text::split_ws(display_name);
  std::string given;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) given += (given.empty() ? "" : " ") + words[i];
  const std::string surname = "/" + words.back() + "/";
  return given.empty() ? surname : given + " " + surname;
}

// Joins with "\n" and adds no trailing newline. An empty list gives "".
std::string join_lines(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) joined += (joined.empty() ? "" : "\n") + line;
  return joined;
}

}  // namespace

Json find_duplicate_person(const Project& project, const std::string& display_name,
                           const std::optional<std::string>& birth_year, const std::optional<std::string>& place) {
  // An identity that cannot be parsed is never compared, and null is returned.
  const auto typed = extract::parse_person_identity(display_name, birth_year, place);
  if (!typed) return nullptr;
  const Path tree = truth_ged_path(project);
  // The tree is searched before the proposals, so a person found in both is reported as
  // ALREADY_ON_TREE.
  if (project.env().is_regular_file(tree)) {
    if (Json hit = tree_duplicate(load_gedcom(project.env(), tree), *typed, display_name); !hit.is_null()) return hit;
  }
  return pending_duplicate(review_proposals(project), *typed);
}

std::string allocate_person_xref(const Project& project) {
  // Seeding comes first, so the tree file exists after any allocation.
  seed_empty_truth_gedcom(project);
  // Starting at "0" means an empty tree with no proposals gives "@I1@". With @I3@ and @I10@ on the
  // tree and a proposal at @I12@, the result is "@I13@". Gaps are never reused.
  std::string largest = "0";
  const Path tree = truth_ged_path(project);
  if (project.env().is_regular_file(tree)) {
    const GedcomDocument document = load_gedcom(project.env(), tree);
    for (const GedcomLine* indi : document.individuals()) {
      if (indi->has_xref()) raise_to_number_of(std::string(indi->xref()), largest);
    }
  }
  for (const Proposal& proposal : review_proposals(project)) {
    // Proposal xrefs count too, so two creations still waiting for approval never share a number.
    if (const Json& xref = proposal.member("xref"); xref.is_string()) raise_to_number_of(xref, largest);
  }
  return "@I" + plus_one(largest) + "@";
}

Proposal propose_new_person(const Project& project, const NewPerson& person) {
  const std::string typed = text::strip(person.name);
  if (typed.empty()) throw InvalidValueError("name is required");
  const std::string& typed_name = typed;
  // If stripping the honorific leaves nothing, the typed name is kept as the display name.
  std::string display_name = extract::strip_honorific(typed_name);
  if (display_name.empty()) display_name = typed_name;

  const std::optional<std::string> place = non_empty(person.place);
  std::optional<std::string> notes = non_empty(person.notes);
  // When the displayed name differs from what was typed, the typed form is put in front of the
  // notes. With notes "x", they become "Typed as: <typed>; x".
  if (display_name != typed_name) notes = "Typed as: " + typed_name + (notes ? "; " + *notes : "");

  std::optional<std::string> date = non_empty(person.birth_date);
  std::optional<long long> year = person.birth_year;
  // A year alone becomes the date text: 1921 gives "1921".
  if (year && !date) date = std::to_string(*year);
  // A date alone gives a year only if find_birth_year finds one in it. Otherwise year stays
  // absent.
  if (date && !year) {
    if (const auto found = extract::find_birth_year(*date)) year = text::parse_int(*found);
  }
  // Both become tree lines on approval: refused before anything is written.
  if (date) require_one_line("birth date", *date);
  if (place) require_one_line("place", *place);

  // force skips the duplicate check entirely. The year passed here may have been derived from the
  // date above.
  if (!person.force) {
    const Json hit =
        find_duplicate_person(project, display_name, year ? std::optional(std::to_string(*year)) : std::nullopt, place);
    // Thrown before any write, so a refused duplicate leaves the project untouched.
    if (!hit.is_null()) throw InvalidValueError(hit["message"].get<std::string>());
  }

  // Allocation happens only after every check has passed, because it seeds the tree.
  const std::string xref = allocate_person_xref(project);
  const std::string indi_name = gedcom_name(display_name);
  std::vector<std::string> transcript = {"Subject: " + display_name};
  if (display_name != typed_name) transcript.push_back("Typed as: " + typed_name);
  if (date) transcript.push_back("Birth: " + *date);
  if (place) transcript.push_back("Place: " + *place);
  if (notes) transcript.push_back("Notes: " + *notes);

  // The packet id is made with the ep_person_ prefix, and the proposal is later found by this id.
  const std::string packet_id = ids::short_id("ep_person_", 12);
  // An absent date or place is stored as null, so the claim always holds both keys.
  const auto or_null = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  // Holds every key in REQUIRED_PACKET_KEYS plus MERGE_ALLOWED, so validation in
  // accept_evidence_packet passes. The creation members are stored as they are.
  accept_evidence_packet(project,
                         Json{{"packet_id", packet_id},
                              {"portal", "intake_note"},
                              {"person_refs", Json::array({xref})},
                              {"claim",
                               {{"fact", "BIRT"},
                                {"transcript", join_lines(transcript)},
                                {"date", or_null(date)},
                                {"place", or_null(place)}}},
                              {"status", "accepted"},
                              {"source", {{"kind", "typed_note"}, {"ref", "what-does-this-say / Home Find fields"}}},
                              {"added_by", "truth.propose_new_person"},
                              {"merge", MERGE_ALLOWED},
                              {"creates_indi", true},
                              {"indi_name", indi_name},
                              {"force_create", person.force}});

  // Built from the packet just written. The creation members are then set on the proposal itself,
  // because pending_duplicate reads them from proposals.
  Proposal proposal = propose_from_packet(project, packet_id);
  proposal.set("creates_indi", true);
  proposal.set("indi_name", indi_name);
  proposal.set("display_name", display_name);
  // force_create is written only when forcing, so unforced proposals lack the key.
  if (person.force) proposal.set("force_create", true);
  save_proposal(project, proposal);
  return proposal;
}

}  // namespace mirn::truth
