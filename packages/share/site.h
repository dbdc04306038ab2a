// The family site build: the project's approved tree, scrubbed, as a
// static site in share/dist with the tree viewer, a landing page, the
// hosting provider's header rules, a build record and, in family mode, the
// lineage drawing. The site is assembled in a staging folder and scanned
// for leaks; only a clean site takes the old one's place, in one step.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs.h"
#include "common/project.h"

namespace mirn::share {

inline constexpr std::string_view SHARE_DIST_REL = "share/dist";

// The paths that build.json names.
inline constexpr std::string_view SITE_GEDCOM = "tree/family.ged";
inline constexpr std::string_view SITE_TOPOLA = "tree/topola/";
inline constexpr std::string_view SITE_LINEAGE = "tree/lineage.svg";

// A hold on the project's writer lock for as long as a site is built or
// published: a second build or publish of the project waits for it, so that
// two of them never swap in each other's half.
class ShareLock {
 public:
  explicit ShareLock(const Project& project) : project_(project), hold_(project.lock()) {}

  const Project& project() const { return project_; }

 private:
  const Project& project_;
  ProjectLock hold_;
};

struct BuiltSite {
  fs::Path dist;
  std::string mode;
  std::size_t living_count = 0;
  // What the build left out, one line each, for the user's eyes.
  std::vector<std::string> notes;
};

// Builds share/dist for the project in "family" or "public" mode, holding
// the share lock. Failures: InvalidValueError (mode, registry), NotFoundError
// (project, tree, viewer, template), RuntimeError (a leak), IoError. After
// any of them the old site stands as it was and no staging folder is left.
BuiltSite build_share(const Project& project, std::string_view mode = "family");
// The same, for a caller that holds the share lock already.
BuiltSite build_share(const ShareLock& lock, std::string_view mode);

// The `secret_id` of every registry entry that has one, as text.
std::vector<std::string> registry_secret_ids(const Project& project);

// The focus person of a scrubbed tree: the first "0 @X@ INDI" line's xref
// (the tag in any case) without its "@" signs, else "I1".
std::string focus_indi(std::string_view scrubbed);
// The first 12 hexadecimal digits of the scrubbed text's SHA-256.
std::string gedcom_version(std::string_view scrubbed);

}  // namespace mirn::share
