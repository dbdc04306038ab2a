// The one settings source for the research sites the find layer links to:
// each base address is an environment variable when set and not blank, else
// the public site. Read at each use, so nothing about hosts is built in
// beyond these defaults.
#pragma once

#include <string>

namespace mirn::extract {

enum class ResearchSite {
  kAntenati,        // MIRN_ANTENATI_BASE: the Italian state archives portal
  kFamilySearch,    // MIRN_FAMILYSEARCH_BASE
  kAncestry,        // MIRN_ANCESTRY_BASE
  kCensusReporter,  // MIRN_CENSUS_REPORTER_BASE
  kOnestep,         // MIRN_ONESTEP_BASE: the One-Step search forms
  kCognomix,        // MIRN_COGNOMIX_BASE
  kEllis,           // MIRN_ELLIS_BASE: the Ellis Island foundation
  kIgg,             // MIRN_IGG_BASE: the Italian Genealogical Group
  kUscis,           // MIRN_USCIS_BASE
  kSsa,             // MIRN_SSA_BASE
  kNatiTrentino,    // MIRN_NATI_TRENTINO_BASE
  kFriuliInPrin,    // MIRN_FRIULI_IN_PRIN_BASE: the State Archive of Udine
  kCisei,           // MIRN_CISEI_BASE
  kAltreitalie,     // MIRN_ALTREITALIE_BASE
  kPosterCosenza,   // MIRN_POSTER_COSENZA_BASE: the State Archive of Cosenza
  kKirchenbuecher,  // MIRN_KIRCHENBUECHER_BASE: South Tyrol parish books
};

// The site's https base address, without a trailing slash.
std::string site_base(ResearchSite site);
// MIRN_ONESTEP_AUTHOR: the name shown for the One-Step site's author.
std::string onestep_author();
// MIRN_GUIDE_SITE: the root of the product's web guides (GUIDE_BASE without
// its last folder), under which the checklist's /guides/... pages lie.
std::string guide_site();

}  // namespace mirn::extract
