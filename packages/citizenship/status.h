// Per-document status of a citizenship plan: how far each document has got.
// The status lives only in the plan file's `document_status`, one entry per
// doc id {status, updated, note}; the rows of the plan carry a copy. Nothing
// is filed or sent.
//
// The plan stays a JSON document rather than a record: a plan read back and
// written again keeps every member it holds, in its place, whoever added it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/project.h"

namespace mirn::citizenship {

// The eleven canonical tokens, then the four older words (the command line's
// choices).
std::vector<std::string> accepted_status_tokens();
// Trimmed, lower-cased, an older word mapped to its token; other text as it
// is then.
std::string normalize_status(std::string_view status);

// The plan's `document_status` as entries: objects copied with their status
// normalised, the older text form made an entry, anything else dropped.
Json status_map(const Json& plan);

// A copy of the plan whose object rows carry `status`, `status_note` and
// `status_updated` from the status map (other rows dropped), with
// `document_status` {} added when the plan has none.
Json apply_statuses_to_documents(const Json& plan);

// The new plan carrying every status of the previous one (null or {}: none),
// also of documents that the new plan no longer lists; rows included.
Json preserve_document_status(Json plan, const Json& previous);

// The plan file as it stands. NotFoundError "project not found" and "No
// citizenship plan yet"; InvalidValueError for bytes that are not UTF-8, text
// that is not JSON, or a value that is not an object.
Json load_citizenship_plan(const Project& project);

// Records one document's status (today, the trimmed note), rewrites both
// plan files and returns the plan as written. Refused before anything is
// written: a token that is not a status and a blank doc id (before any file
// is read), a doc id that no row of the plan lists.
Json set_document_status(const Project& project, std::string_view doc_id, std::string_view status,
                         std::string_view note = {});

}  // namespace mirn::citizenship
