/*
 * Draws the find plan's subjects as a 640-pixel-wide SVG built one line at a time: a title and
 * background, then one 56-pixel box per subject every 72 pixels from y 48, joined by short
 * vertical connectors down the middle. All text taken from the plan goes through html_escape
 * before it is placed in the markup. write_lineage_svg wraps the renderer with folder creation and
 * an atomic write.
 */
#include "find/lineage.h"

#include <algorithm>
#include <vector>

#include "common/fs.h"
#include "common/text.h"
#include "find/plan.h"

namespace mirn::find {
namespace {

// The vertical pitch per subject is a 56-pixel box plus a 16-pixel gap that the connector spans.
constexpr int kRowHeight = 72;
constexpr int kTop = 48;

// Returns the first non-empty value, or ? when every value is empty.
std::string first_of(std::initializer_list<std::string> values) {
  for (const std::string& value : values) {
    if (!value.empty()) return value;
  }
  return "?";
}

}  // namespace

std::string render_lineage_svg(const FindPlan& plan) {
  const int n = static_cast<int>(plan.subjects.size());
  // Leaves room for at least one row even with no subjects: n = 0 or 1 gives 48 + 24 + 72 + 40 =
  // 184, and n = 3 gives 328.
  const int height = std::max(160, kTop + 24 + kRowHeight * std::max(n, 1) + 40);
  const std::string title = text::html_escape(
      "Lineage sketch — " + (plan.project_id.empty() ? std::string("find") : plan.project_id) + " (not truth.ged)");
  std::vector<std::string> lines = {
      R"(<?xml version="1.0" encoding="UTF-8"?>)",
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="640" height=")" + std::to_string(height) +
          R"(" role="img" aria-labelledby="title desc">)",
      R"(<title id="title">)" + title + "</title>",
      R"(<desc id="desc">Deterministic FIND-plan sketch. Synthetic / public-bio only. Human Approve remains the tree write.</desc>)",
      R"(<rect width="100%" height="100%" fill="#f7f4ee"/>)",
      R"(<text x="24" y="28" fill="#1a1a1a" font-size="16" font-family="Georgia, serif">)" + title + "</text>",
  };
  // With no subjects, one placeholder line stands in for the boxes.
  if (n == 0) {
    lines.push_back(
        R"(<text x="24" y="80" fill="#4a4a4a" font-size="14" font-family="system-ui, sans-serif">No subjects — clarify name / place / date (K249) before drawing a tree.</text>)");
  }
  for (int i = 0; i < n; ++i) {
    const extract::PersonHint& p = plan.subjects[static_cast<std::size_t>(i)].person;
    const int y = kTop + kRowHeight * i;
    const std::string name = p.name.empty() ? "Unknown" : p.name;
    // The comune suggestion comes first, then the note's place; an empty suggestion falls through
    // to the place.
    const std::string place = first_of({p.comune_suggestion.value_or(""), p.place});
    // A full birth date comes before the year; each empty value falls through to the next, then to
    // ?.
    const std::string year =
        first_of({p.birth_date.value_or(""), p.birth_year ? std::to_string(*p.birth_year) : std::string()});
    lines.push_back(R"(<rect x="24" y=")" + std::to_string(y) +
                    R"(" width="592" height="56" rx="6" fill="#fff" stroke="#1a1a1a" stroke-width="1.5"/>)");
    lines.push_back(R"(<text x="40" y=")" + std::to_string(y + 24) +
                    R"(" fill="#1a1a1a" font-size="15" font-family="system-ui, sans-serif">)" +
                    text::html_escape(name) + "</text>");
    lines.push_back(R"(<text x="40" y=")" + std::to_string(y + 44) +
                    R"(" fill="#4a4a4a" font-size="12" font-family="system-ui, sans-serif">)" +
                    text::html_escape(place) + " · " + text::html_escape(year) + "</text>");
    // The connector runs from the bottom of this box (y + 56) to the top of the next (y + 72) at x
    // 320, the middle of the width, and none follows the last box; for i = 1 it runs from 176 to
    // 192.
    if (i + 1 < n) {
      lines.push_back(R"(<line x1="320" y1=")" + std::to_string(y + 56) + R"(" x2="320" y2=")" +
                      std::to_string(y + kRowHeight) + R"(" stroke="#1a1a1a" stroke-width="1.5"/>)");
    }
  }
  lines.push_back("</svg>");
  std::string out;
  // Every line ends with a newline, including the closing tag.
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// Returns the path it was given.
std::filesystem::path write_lineage_svg(fs::Env& env, const std::filesystem::path& path, const FindPlan& plan) {
  env.create_dirs(path.parent_path());
  env.write_atomic(path, render_lineage_svg(plan));
  return path;
}

}  // namespace mirn::find
