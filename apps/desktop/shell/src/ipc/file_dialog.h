// The native open-file dialog as the desktop's commands see it: the shell
// shows a real one, the headless driver answers from a file, tests script
// their own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ipc/expected.h"

namespace mirn::desktop {

struct PickFilesFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

// What the dialog shows: its title and its filters, none of them empty.
struct FileDialogRequest {
  std::string title;
  std::vector<PickFilesFilter> filters;
};

// One chosen file: its path, or nullopt for a result that is no local file.
struct PickedFile {
  std::optional<std::string> path;
};

class FileDialog {
 public:
  virtual ~FileDialog() = default;
  // Shows the dialog (several files, no folders, no starting folder) and
  // waits for the user; nullopt when the dialog was cancelled.
  virtual Expected<std::optional<std::vector<PickedFile>>> pick(const FileDialogRequest& request) = 0;
};

}  // namespace mirn::desktop
