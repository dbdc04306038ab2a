/*
 * Resolves each research site's base address, the One-Step author name and the guide root from
 * environment variables, falling back to fixed defaults. A table pairs each site with its variable
 * and default. Every call reads the environment again, so a changed variable takes effect on the
 * next call.
 */
#include "extract/research_sites.h"

#include <cstdlib>
#include <string_view>

#include "common/text.h"

namespace mirn::extract {
namespace {

struct SiteSetting {
  ResearchSite site;
  const char* variable;
  std::string_view fallback;
};

// One row per enumerator. site_base scans the rows in order, so a new ResearchSite needs a row
// here or it resolves to an empty string.
constexpr SiteSetting kSites[] = {
    {ResearchSite::kAntenati, "MIRN_ANTENATI_BASE", "https://antenati.cultura.gov.it"},
    {ResearchSite::kFamilySearch, "MIRN_FAMILYSEARCH_BASE", "https://www.familysearch.org"},
    {ResearchSite::kAncestry, "MIRN_ANCESTRY_BASE", "https://www.ancestry.com"},
    {ResearchSite::kCensusReporter, "MIRN_CENSUS_REPORTER_BASE", "https://censusreporter.org"},
    {ResearchSite::kOnestep, "MIRN_ONESTEP_BASE", "https://stevemorse.org"},
    {ResearchSite::kCognomix, "MIRN_COGNOMIX_BASE", "https://www.cognomix.it"},
    {ResearchSite::kEllis, "MIRN_ELLIS_BASE", "https://www.statueofliberty.org"},
    {ResearchSite::kIgg, "MIRN_IGG_BASE", "https://www.italiangen.org"},
    {ResearchSite::kUscis, "MIRN_USCIS_BASE", "https://www.uscis.gov"},
    {ResearchSite::kSsa, "MIRN_SSA_BASE", "https://www.ssa.gov"},
    {ResearchSite::kNatiTrentino, "MIRN_NATI_TRENTINO_BASE", "https://www.natitrentino.mondotrentino.net"},
    {ResearchSite::kFriuliInPrin, "MIRN_FRIULI_IN_PRIN_BASE", "https://www.archiviodistatoudine.beniculturali.it"},
    {ResearchSite::kCisei, "MIRN_CISEI_BASE", "https://www.ciseionline.it"},
    {ResearchSite::kAltreitalie, "MIRN_ALTREITALIE_BASE", "https://www.altreitalie.it"},
    {ResearchSite::kPosterCosenza, "MIRN_POSTER_COSENZA_BASE", "https://www.archiviodistatocosenza.beniculturali.it"},
    {ResearchSite::kKirchenbuecher, "MIRN_KIRCHENBUECHER_BASE", "https://www.kirchenbuecher-suedtirol.it"},
};

// GUIDE_BASE's default is this root followed by "/guides".
constexpr std::string_view kGuideSite = "https://mirn.example";

std::string setting(const char* variable, std::string_view fallback) {
  const char* value = std::getenv(variable);
  std::string trimmed = value ? text::strip(value) : "";
  return trimmed.empty() ? std::string(fallback) : trimmed;
}

std::string without_trailing_slash(std::string value) {
  while (value.ends_with('/')) value.pop_back();
  return value;
}

}  // namespace

std::string site_base(ResearchSite site) {
  for (const SiteSetting& s : kSites) {
    if (s.site == site) return without_trailing_slash(setting(s.variable, s.fallback));
  }
  return "";
}

// Shown as the site's name unless a display name is set.
std::string onestep_author() { return setting("MIRN_ONESTEP_AUTHOR", "stevemorse.org"); }

// Unlike onestep_author, the result loses its trailing slashes, so appending a path such as
// "/guides" gives a single slash.
std::string guide_site() { return without_trailing_slash(setting("MIRN_GUIDE_SITE", kGuideSite)); }

}  // namespace mirn::extract
