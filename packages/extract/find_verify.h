// Find verification: the checks one find result gets before a human looks at
// it (an exhibit, the citation in the cited text, two dates that agree, a
// page worth recognition). Its verdict is always "candidate" and it always
// asks for a human; it approves nothing.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace mirn::extract {

inline constexpr std::array<std::string_view, 4> WORTH_HTR_LABELS = {"birth", "death", "index", "marriage"};

struct FindVerifyResult {
  bool exhibit_present = false;
  bool citation_matches = false;
  bool dates_consistent = false;
  bool worth_type = false;
  std::vector<std::string> reasons;  // "needs_human", then one per failed check
  std::string page_label;            // as passed

  // {verdict "candidate", needs_human true, checks {...}, reasons, page_label}
  Json to_json() const;
};

// Missing dates count as empty ones.
FindVerifyResult verify_find(bool exhibit_present, std::string_view citation, std::string_view cited_text,
                             const std::optional<std::string>& date_a = std::nullopt,
                             const std::optional<std::string>& date_b = std::nullopt,
                             std::string_view page_label = "junk");

}  // namespace mirn::extract
