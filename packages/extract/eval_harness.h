// The extraction evaluation harness: record extraction measured against one
// synthetic gold record, offline and deterministically. It scores a claim
// field by field and grounds it on the exhibit's hash and page, injects named
// faults, compares the frozen baseline scorer with the current one, records
// what an evaluation version changed, grades an agent's end state, computes
// repeat pass rates and picks validation tasks by score variance. Inputs are
// JSON values in memory; it reads no files and writes nothing.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace mirn::extract {

inline constexpr std::string_view HARNESS_VERSION = "wave4-eval-0.1";
inline constexpr std::string_view BASELINE_KERNEL = "frozen-scorer-v0";
inline constexpr std::array<std::string_view, 1> HELD_OUT_CASE_IDS = {"heldout-rossi-birth-1901"};
inline constexpr std::array<std::string_view, 5> SCORED_FIELDS = {"name", "birth_year", "place", "page", "act_number"};

// The synthetic gold record of one birth act.
const Json& rossi_gold();

// exhibits: a list of objects naming their hash under "sha256" or
// "exhibit_sha256" (null for none). InvalidValueError for a claimed page
// that is not a whole number.
Json score_extract(const Json& claim, const Json& gold = rossi_gold(), const Json& exhibits = nullptr,
                   const Json& self_report = nullptr);

Json bind_endpoint(std::string_view label, std::string_view behavior, std::string_view authorization,
                   std::string_view outcome_rule, std::string_view analysis_unit);

// A copy of gold with one fault: "truncated_htr", "odd_date" or
// "malformed_act"; InvalidValueError "unknown fault: '<kind>'" otherwise.
Json inject_fault(const Json& gold, std::string_view kind);
// The baseline (the faulty record) and the current claim (the faulty record
// when none is given), each scored against the gold record.
Json pair_fault(std::string_view kind, const std::optional<Json>& current_claim = std::nullopt);

Json version_audit(const Json& changed, const Json& operator_gate);

// backend and expected_backend are objects, the effects and the dialogue lists.
Json terminal_state(const Json& backend, const Json& side_effects, const Json& expected_backend,
                    const Json& expected_effects, const Json& dialogue = nullptr);

Json repeat_rate(const std::vector<bool>& outcomes);

// scores maps each task id to a list of numbers.
Json sample_val_tasks(const Json& scores, long long k);

}  // namespace mirn::extract
