/*
 * Builds research-site addresses by adding fixed paths and encoded values to the base that
 * site_base gives for each ResearchSite. Two encoders share is_unreserved and append_escape:
 * path_encode also keeps '/', while form_part turns a blank into '+' and escapes everything else.
 * form_encode joins pairs with '&' in the order given. Most optional or free texts are stripped,
 * and some are skipped or replaced by a default when blank.
 */
#include "extract/pointers.h"

#include "common/text.h"
#include "extract/research_sites.h"

namespace mirn::extract {
namespace {

// The test looks only at ASCII bytes, so every byte of a multibyte UTF-8 character is escaped: "à"
// becomes "%C3%A0".
bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-' || c == '~';
}

void append_escape(std::string& out, unsigned char c) {
  // The high nibble comes first: a blank (0x20) becomes "%20" and ',' (0x2C) becomes "%2C".
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

// A literal '+' is escaped to "%2B", so it stays distinct from an encoded blank.
std::string form_part(std::string_view value) {
  std::string out;
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      append_escape(out, c);
    }
  }
  return out;
}

std::string base(ResearchSite site) { return site_base(site); }

}  // namespace

std::string path_encode(std::string_view value) {
  std::string out;
  // This reserves only the unescaped length; each escaped byte takes three.
  out.reserve(value.size());
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c) || c == '/') {
      out += ch;
    } else {
      append_escape(out, c);
    }
  }
  return out;
}

// No params give empty text. Pairs are neither sorted nor merged, so duplicate keys stay.
std::string form_encode(const FormParams& params) {
  std::string out;
  for (const auto& [key, value] : params) {
    if (!out.empty()) out += '&';
    out += form_part(key);
    out += '=';
    out += form_part(value);
  }
  return out;
}

std::string antenati_home(std::string_view language) {
  // A blank language falls back to "en", and " IT " becomes "?lang=it".
  std::string code = text::lower(text::strip(language));
  if (code.empty()) code = "en";
  return base(ResearchSite::kAntenati) + "/?lang=" + path_encode(code);
}

std::string census_reporter_home() { return base(ResearchSite::kCensusReporter) + "/"; }

std::string census_reporter_search(std::string_view query) {
  // The query is stripped but its case is kept. A blank query leaves geoq empty.
  return base(ResearchSite::kCensusReporter) + "/locate/?geoq=" + path_encode(text::strip(query));
}

std::string census_reporter_table(std::string_view table, const OptText& geo_ids) {
  FormParams params = {{"table", std::string(table)}};
  // The table always comes first. geo_ids is added only when present and non-empty, and a comma in
  // it is sent as "%2C".
  if (geo_ids && !geo_ids->empty()) params.emplace_back("geo_ids", *geo_ids);
  return base(ResearchSite::kCensusReporter) + "/data/table/?" + form_encode(params);
}

std::string onestep_home() { return base(ResearchSite::kOnestep) + "/"; }
std::string onestep_ellis_island() { return base(ResearchSite::kOnestep) + "/ellis2/ellisgold.html"; }
std::string onestep_census_tools() { return base(ResearchSite::kOnestep) + "/census/"; }

std::string onestep_ed_pointer(const OptText& year, const OptText& state) {
  std::vector<std::string> parts;
  // Year and state are stripped but not encoded. A year " 1910 " alone gives
  // ".../census/#year=1910", and a state alone begins with "#state=".
  if (year && !text::strip(*year).empty()) parts.push_back("year=" + text::strip(*year));
  if (state && !text::strip(*state).empty()) parts.push_back("state=" + text::strip(*state));
  std::string out = onestep_census_tools();
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i == 0 ? "#" : ",") + parts[i];
  return out;
}

std::string cognomix_home() { return base(ResearchSite::kCognomix) + "/"; }

std::string cognomix_surname(std::string_view surname) {
  const std::string trimmed = text::strip(surname);
  // A blank surname gives the home page. Otherwise "De Luca" becomes ".../map/italia/De%20Luca".
  if (trimmed.empty()) return cognomix_home();
  return base(ResearchSite::kCognomix) + "/map/italia/" + path_encode(trimmed);
}

std::string familysearch_italy_records() {
  return base(ResearchSite::kFamilySearch) + "/en/wiki/Italy_Online_Genealogy_Records";
}
std::string familysearch_wwi_draft_records() {
  return base(ResearchSite::kFamilySearch) + "/en/wiki/United_States_World_War_I_Draft_Records";
}
std::string ellis_passenger_search() { return base(ResearchSite::kEllis) + "/discover/heritagesearch/"; }
std::string igg_nyc_databases() { return base(ResearchSite::kIgg) + "/databases/search/"; }
std::string uscis_genealogy() { return base(ResearchSite::kUscis) + "/records/genealogy"; }
std::string ssa_foia_ss5() { return base(ResearchSite::kSsa) + "/foia/request.html"; }
std::string nati_in_trentino() { return base(ResearchSite::kNatiTrentino) + "/"; }
std::string friuli_in_prin() { return base(ResearchSite::kFriuliInPrin) + "/home/friuli-in-prin"; }
std::string cisei_emigranti() { return base(ResearchSite::kCisei) + "/portomondo/default.asp"; }
std::string altreitalie_find_roots() {
  return base(ResearchSite::kAltreitalie) + "/tools/find_your_roots/find_your_roots.kl";
}
std::string poster_cosenza() { return base(ResearchSite::kPosterCosenza) + "/"; }
std::string kirchenbuecher_suedtirol() { return base(ResearchSite::kKirchenbuecher) + "/"; }

}  // namespace mirn::extract
