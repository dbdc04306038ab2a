// The page type gate: one redacted civil-register page (its recognised or
// typed text, optionally the file it came from) typed as a birth, marriage,
// death or index page, or as junk, and whether it is worth queuing for
// handwriting recognition. Weighted keyword criteria and a softmax
// confidence, offline; the file, when given, goes through the content-type
// gate first. A candidate for a human: it queues nothing and writes nothing.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/fs.h"
#include "common/json.h"

namespace mirn::extract {

// In the order of the score map and of the tie-break.
inline constexpr std::array<std::string_view, 5> PAGE_LABELS = {"birth", "marriage", "death", "index", "junk"};
inline constexpr double GATE_MIN = 0.6;
inline constexpr double KIND_MARKER_BONUS = 8.0;

struct TypeGateResult {
  std::string label;
  std::string action;  // "transkribus_queue", or "skip" for junk
  double confidence = 0.0;
  std::array<double, 5> scores{};  // by PAGE_LABELS
  std::string backend;             // "criteria", "pagetype_loopback" or "pagetype_missing"
  bool gated = false;              // confidence at least GATE_MIN
  std::string reason;
  std::optional<Json> sniffer;  // the content-type gate's record, when a path was given

  // {label, action, confidence, scores, backend, gated, reason, sniffer}
  Json to_json() const;
};

// Never fails for ordinary input: a file the content-type gate refuses (or
// that is missing) and blank text give junk and "skip".
TypeGateResult classify_page(fs::Env& env, std::string_view text,
                             const std::optional<std::filesystem::path>& path = std::nullopt);

// The local page-type classifier hook. No local model is built in and
// nothing is ever downloaded, so it never answers: the weights that
// MIRN_PAGETYPE_WEIGHTS names are not even opened. A backend added later
// answers {label, confidence, scores, backend "pagetype_loopback"}.
std::optional<Json> loopback_classify(std::string_view text);

// Takes the hook's answer in place of the criteria result when it names one
// of PAGE_LABELS (backend "pagetype_loopback"); otherwise the criteria result
// stays, marked "pagetype_missing".
void apply_loopback_answer(TypeGateResult& result, const std::optional<Json>& answer);

}  // namespace mirn::extract
