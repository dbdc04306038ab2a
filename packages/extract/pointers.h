// Addresses of public research sites, built from the site settings: simple
// pointers, fixed pages and the two encodings that put values into them.
// Nothing here checks the research host allowlist; opening does.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirn::extract {

// Over UTF-8 bytes with upper-case hex: every byte but ASCII letters, digits
// and "_.-~/" becomes %XX (a blank is %20).
std::string path_encode(std::string_view value);
// key=value pairs joined by "&", encoding every byte but ASCII letters,
// digits and "_.-~", a blank as "+".
using FormParams = std::vector<std::pair<std::string, std::string>>;
std::string form_encode(const FormParams& params);

// Optional arguments: a blank text counts as not given.
using OptText = std::optional<std::string>;

std::string antenati_home(std::string_view language = "en");
std::string census_reporter_home();
std::string census_reporter_search(std::string_view query);
std::string census_reporter_table(std::string_view table = "B01001", const OptText& geo_ids = std::nullopt);
std::string onestep_home();
std::string onestep_ellis_island();
std::string onestep_census_tools();
// The census tools address with "#year=Y,state=S" (each part only when given).
std::string onestep_ed_pointer(const OptText& year = std::nullopt, const OptText& state = std::nullopt);
std::string cognomix_home();
std::string cognomix_surname(std::string_view surname);

// Fixed pages; the last six lie on sites outside the research host allowlist.
std::string familysearch_italy_records();
std::string familysearch_wwi_draft_records();
std::string ellis_passenger_search();
std::string igg_nyc_databases();
std::string uscis_genealogy();
std::string ssa_foia_ss5();
std::string nati_in_trentino();
std::string friuli_in_prin();
std::string cisei_emigranti();
std::string altreitalie_find_roots();
std::string poster_cosenza();
std::string kirchenbuecher_suedtirol();

}  // namespace mirn::extract
