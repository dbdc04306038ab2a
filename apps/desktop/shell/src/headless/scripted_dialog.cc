/*
 * Answers each file dialog from files. A pick first appends the request's title and filters as one
 * compact JSON line to the log, if one is set. It then rereads the answer file: null means a
 * cancel, an array of strings gives the picked paths, and anything else fails with an error naming
 * the file.
 */
#include "headless/scripted_dialog.h"

#include <fstream>

#include "common/fs.h"
#include "common/json.h"

namespace mirn::desktop::headless {

Expected<std::optional<std::vector<PickedFile>>> ScriptedFileDialog::pick(const FileDialogRequest& request) {
  if (log_) {
    Json filters = Json::array();
    for (const PickFilesFilter& f : request.filters) {
      Json filter = Json::object();
      filter["name"] = f.name;
      filter["extensions"] = f.extensions;
      filters.push_back(std::move(filter));
    }
    Json line = Json::object();
    line["title"] = request.title;
    line["filters"] = std::move(filters);
    // The lock keeps picks that run at once from interleaving their log lines.
    const std::lock_guard lock(log_mu_);
    std::ofstream(*log_, std::ios::app) << json::compact_raw(line) << '\n';
  }
  if (!answer_) return unexpected(std::string("file dialog not available (headless)"));
  // The answer is reread on every pick, so a test can rewrite it between dialogs.
  const auto text = fs::Env::posix().read_regular_file(*answer_);
  Json answer;
  std::string error;
  if (!text || !json::try_parse(*text, &answer, &error))
    return unexpected("pick answer " + answer_->native() + ": " + (text ? error : "cannot read it"));
  if (answer.is_null()) return std::optional<std::vector<PickedFile>>();
  if (!answer.is_array()) return unexpected("pick answer " + answer_->native() + ": expected an array or null");
  std::vector<PickedFile> files;
  for (const Json& path : answer) {
    if (!path.is_string()) return unexpected("pick answer " + answer_->native() + ": expected paths");
    files.push_back(PickedFile{path.get<std::string>()});
  }
  return std::optional<std::vector<PickedFile>>(std::move(files));
}

}  // namespace mirn::desktop::headless
