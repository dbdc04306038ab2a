// A person the user types becomes a pending proposal that creates them,
// unless a soft duplicate is already on the tree or waiting for approval.
#pragma once

#include <optional>
#include <string>

#include "common/json.h"
#include "common/project.h"
#include "truth/proposals.h"

namespace mirn::truth {

struct NewPerson {
  std::string name;
  std::optional<long long> birth_year;
  std::optional<std::string> birth_date;
  std::optional<std::string> place;
  std::optional<std::string> notes;
  bool force = false;
};

// The first duplicate of the typed identity (the tree before the pending
// proposals): an object with code, kind, display_name, xref or proposal_id,
// and message; null when there is none.
Json find_duplicate_person(const Project& project, const std::string& display_name,
                           const std::optional<std::string>& birth_year, const std::optional<std::string>& place);

// "@I{n}@" above every numbered INDI of the tree and every pending subject;
// seeds the empty tree when the project has none.
std::string allocate_person_xref(const Project& project);

// The new pending proposal, with its ep_person_ packet in the inbox.
Proposal propose_new_person(const Project& project, const NewPerson& person);

}  // namespace mirn::truth
