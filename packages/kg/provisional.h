// Provisional graph reports: one evidence packet's transcript turned into
// query hints for the operator (entity candidates, structured query
// suggestions, and the closest rows of a small synthetic sentence bank by
// bag-of-tokens cosine). Written only under inbox/kg/; nothing is merged.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/json_fwd.h"
#include "common/project.h"

namespace mirn::kg {

struct BankRow {
  std::string_view id;
  std::string_view text;
  std::string_view label;
};

// The fixed synthetic sentence bank.
std::span<const BankRow> sentence_bank();

// The size of the intersection over the square root of the product of the
// sizes; 0 when either set is empty. The inputs hold each token once.
double cosine_bow(const std::vector<std::string>& a, const std::vector<std::string>& b);
// Rows scoring at least min_score, by rounded score (bank order on ties),
// the first top_k: {bank_id, label, score, status}.
Json similar_sentences(std::string_view transcript, std::span<const BankRow> bank = sentence_bank(), int top_k = 3,
                       double min_score = 0.08);

// InvalidValueError "invalid <what> id: <literal>" unless the id can name a
// file in one folder: one path segment, not empty, not "." or "..", no "/",
// "\", NUL or other control character, valid UTF-8.
void check_file_id(std::string_view what, std::string_view id);

// The packet's transcript: claim.transcript, else htr.transcript, else "".
std::string packet_transcript(const Json& packet);

// The report of a loaded packet; writes nothing.
Json build_provisional_report(const Json& packet, const std::string& project_id,
                              const std::optional<std::string>& report_id, const clock::Clock& clock);
// Writes inbox/kg/<report_id>.json whole, replacing one of the same id;
// the id is checked first. Returns the path.
fs::Path write_provisional_report(const Project& project, const Json& report);

// Checks the ids, loads inbox/evidence/<packet_id>.json, builds and writes
// the report and returns the run result.
Json run_provisional(const Project& project, const std::string& packet_id,
                     const std::optional<std::string>& report_id = std::nullopt);

}  // namespace mirn::kg
