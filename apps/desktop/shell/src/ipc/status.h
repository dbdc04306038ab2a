// What the interface may offer before it runs any engine operation: whether
// an engine can be found, and what one project's approved tree and proposal
// queue hold, read straight from the vault. Nothing here writes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "ipc/context.h"
#include "ipc/expected.h"

namespace mirn::desktop {

inline constexpr char kDevEngineText[] =
    "This Mirn engine runs through the development runner from a source checkout, for development only; shipped "
    "kits carry their own engine beside the app. Rebuild and package the desktop with its engine, or set MIRN_BIN.";
inline constexpr char kBrokenEngineText[] = "mirn resolved but binary missing \u2014 reinstall the kit or set MIRN_BIN";

// {error, ok, program, tier, via}, the members that the outcome has.
Json engine_status(const Context& ctx);

// {hasPeople, hasTruth, indiCount, pendingProposals, people, projectId,
// vaultRoot}; fails only on its inputs.
Expected<Json> project_status(const Context& ctx, const std::string& project_id,
                              const std::optional<std::string>& vault_root);

struct TreePerson {
  std::string xref;
  std::optional<std::string> name;
  bool operator==(const TreePerson&) const = default;
};

// The individuals of a GEDCOM text in file order, with the first non-empty
// level-1 name of each (slashes removed), in one pass without a parser.
class TreeScanner {
 public:
  // One line, without its line feed; a carriage return before it goes
  // with the trailing white space.
  void line(std::string_view line);
  std::vector<TreePerson> finish() &&;

 private:
  std::vector<TreePerson> people_;
  std::optional<TreePerson> open_;
};
std::vector<TreePerson> scan_tree(std::string_view text);

// Proposal files (extension "json") in the folder whose text holds a
// pending status; 0 when the folder cannot be listed.
std::size_t count_pending_proposals(const Path& folder);

}  // namespace mirn::desktop
