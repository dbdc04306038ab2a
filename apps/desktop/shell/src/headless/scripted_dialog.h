// The driver's stand-in for the native file dialog: each dialog reads its
// answer from a file (a JSON array of paths, or null for a cancel) and
// logs what it was asked to show, one JSON line per dialog.
#pragma once

#include <mutex>
#include <optional>

#include "ipc/context.h"
#include "ipc/file_dialog.h"

namespace mirn::desktop::headless {

class ScriptedFileDialog : public FileDialog {
 public:
  ScriptedFileDialog(std::optional<Path> answer, std::optional<Path> log)
      : answer_(std::move(answer)), log_(std::move(log)) {}
  Expected<std::optional<std::vector<PickedFile>>> pick(const FileDialogRequest& request) override;

 private:
  const std::optional<Path> answer_;
  const std::optional<Path> log_;
  std::mutex log_mu_;
};

}  // namespace mirn::desktop::headless
