/*
 * Reads, normalises and rewrites the per-document status kept in a stored citizenship plan.
 * read_stored_plan loads and checks the plan file. status_map turns the raw document_status member
 * into normalised entries, and apply_statuses_to_documents copies those entries onto each document
 * row. set_document_status runs these steps in order under the project lock and hands the result
 * and the bytes it read to PlanFiles. preserve_document_status lets a rebuilt plan take over the
 * statuses of the plan it replaces.
 */
#include "citizenship/status.h"

#include <algorithm>
#include <utility>

#include "citizenship/fill.h"
#include "citizenship/plan_files.h"
#include "citizenship/shown.h"
#include "citizenship/tables.h"
#include "common/errors.h"
#include "common/literal.h"
#include "common/text.h"

namespace mirn::citizenship {
namespace {

// Keys are inserted as status, updated, note. An older text-form status becomes this entry, with
// both other fields empty.
Json status_entry(std::string status, std::string updated, std::string note) {
  Json entry = Json::object();
  entry["status"] = std::move(status);
  entry["updated"] = std::move(updated);
  entry["note"] = std::move(note);
  return entry;
}

std::string row_doc_id(const Json& row) {
  const auto it = row.find("doc_id");
  return it == row.end() ? "" : text_form(*it);
}

// The comparison is exact and case-sensitive, so a row with doc_id us_marriage does not list
// US_MARRIAGE. A missing or non-array documents member lists nothing.
bool lists_document(const Json& plan, const std::string& doc_id) {
  const Json& rows = json::member(plan, "documents");
  return rows.is_array() && std::any_of(rows.begin(), rows.end(),
                                        [&](const Json& row) { return row.is_object() && row_doc_id(row) == doc_id; });
}

bool is_canonical(std::string_view status) {
  return std::find(DOC_STATUSES.begin(), DOC_STATUSES.end(), status) != DOC_STATUSES.end();
}

std::string expected_statuses() {
  return text::join(std::vector<std::string>(DOC_STATUSES.begin(), DOC_STATUSES.end()), ", ");
}

struct StoredPlan {
  std::string bytes;
  Json plan;
};

// The raw bytes are kept beside the parsed plan because set_document_status passes them to
// PlanFiles::commit. A missing file, text that does not parse (the message is prefixed with the
// path) and a non-object value each throw before anything is returned.
StoredPlan read_stored_plan(const Project& project, const PlanPaths& paths) {
  std::optional<std::string> bytes = read_utf8_if_exists(project.env(), paths.plan_json);
  if (!bytes) throw NotFoundError(fill(NO_PLAN_YET, {{"project_id", project.id()}}));
  Json plan;
  std::string error;
  if (!json::try_parse(*bytes, &plan, &error)) throw InvalidValueError(paths.plan_json.string() + ": " + error);
  if (!plan.is_object()) throw InvalidValueError(std::string(PLAN_NOT_OBJECT));
  return {std::move(*bytes), std::move(plan)};
}

}  // namespace

std::vector<std::string> accepted_status_tokens() {
  std::vector<std::string> tokens(DOC_STATUSES.begin(), DOC_STATUSES.end());
  for (const StatusAlias& alias : STATUS_ALIASES) tokens.emplace_back(alias.alias);
  return tokens;
}

// Strips before lower-casing, then compares with each alias, so "\tNEEDED\n" becomes needed and
// then identified. Text that is no alias comes back trimmed and lowered but unchecked: done stays
// done, and set_document_status rejects it afterwards.
std::string normalize_status(std::string_view status) {
  std::string token = text::lower(text::strip(status));
  for (const StatusAlias& alias : STATUS_ALIASES) {
    if (token == alias.alias) return std::string(alias.canonical);
  }
  return token;
}

Json status_map(const Json& plan) {
  Json out = Json::object();
  const Json& raw = json::member(plan, "document_status");
  if (!raw.is_object()) return out;
  for (const auto& [doc_id, value] : raw.items()) {
    if (value.is_object()) {
      Json entry = value;
      // Only an existing status member is rewritten, through text_form, so null becomes none and 3
      // becomes "3". An object without a status member is kept without one.
      if (const auto it = entry.find("status"); it != entry.end()) *it = normalize_status(text_form(*it));
      out[doc_id] = std::move(entry);
    } else if (value.is_string()) {
      out[doc_id] = status_entry(normalize_status(value.get_ref<const std::string&>()), "", "");
    }
  }
  return out;
}

Json apply_statuses_to_documents(const Json& plan) {
  const Json map = status_map(plan);
  Json rows = Json::array();
  if (const Json& documents = json::member(plan, "documents"); documents.is_array()) {
    for (const Json& row : documents) {
      if (!row.is_object()) continue;
      // When the row has no entry, shown_or falls back on each field, so the row gets identified
      // (DOC_STATUSES[0]) with an empty note and date.
      const Json& entry = json::member(map, row_doc_id(row));
      Json out = row;
      out["status"] = shown_or(json::member(entry, "status"), DOC_STATUSES[0]);
      out["status_note"] = shown_or(json::member(entry, "note"), "");
      out["status_updated"] = shown_or(json::member(entry, "updated"), "");
      rows.push_back(std::move(out));
    }
  }
  // Starting from a copy of the plan keeps every other member and its position. documents is
  // overwritten in place, and document_status is left in whatever form it was stored.
  Json out = plan.is_object() ? plan : Json::object();
  out["documents"] = std::move(rows);
  if (!out.contains("document_status")) out["document_status"] = Json::object();
  return out;
}

Json preserve_document_status(Json plan, const Json& previous) {
  if (previous.is_object() && !previous.empty()) {
    // A non-empty previous plan replaces the new plan's statuses outright, including entries for
    // documents no longer listed. A previous plan without a usable document_status leaves an empty
    // map here.
    plan["document_status"] = status_map(previous);
  } else if (!plan.contains("document_status")) {
    plan["document_status"] = Json::object();
  }
  return apply_statuses_to_documents(plan);
}

Json load_citizenship_plan(const Project& project) { return read_stored_plan(project, plan_paths(project)).plan; }

Json set_document_status(const Project& project, std::string_view doc_id, std::string_view status,
                         std::string_view note) {
  // The check runs on the normalised token, but the error message quotes the caller's raw text
  // through literal.
  const std::string canonical = normalize_status(status);
  if (!is_canonical(canonical)) {
    throw InvalidValueError(fill(INVALID_STATUS, {{"status", literal(status)}, {"expected", expected_statuses()}}));
  }
  const std::string id = text::strip(doc_id);
  if (id.empty()) throw InvalidValueError(std::string(DOC_ID_REQUIRED));

  const PlanPaths paths = plan_paths(project);
  fs::Env& env = project.env();
  // Held across read, change and write, so that a build meanwhile cannot
  // write back the plan as it was before this status.
  const ProjectLock hold = project.lock();
  StoredPlan stored = read_stored_plan(project, paths);
  if (!lists_document(stored.plan, id)) throw InvalidValueError(fill(UNKNOWN_DOC_ID, {{"doc_id", literal(id)}}));

  Json map = status_map(stored.plan);
  // Assigning map[id] replaces the whole entry, so a change made without a note clears the earlier
  // note. A new id is appended after the ids already present.
  map[id] = status_entry(canonical, clock::local_date(project.clock().now()), text::strip(note));
  stored.plan["document_status"] = std::move(map);
  Json plan = apply_statuses_to_documents(stored.plan);

  env.create_dirs(paths.playbook_dir);
  PlanFiles files(env, paths, plan);
  files.commit(std::move(stored.bytes));
  return plan;
}

}  // namespace mirn::citizenship
