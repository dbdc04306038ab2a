// The preview servers of built family sites: at most one running server per
// folder, keyed by the folder's canonical path, so that any form of the
// same path reuses the server and its port.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/expected.h"
#include "ipc/preview_server.h"

namespace mirn::desktop {

class PreviewCache {
 public:
  explicit PreviewCache(PreviewLimits limits = {}) : limits_(limits) {}

  // The URL of the running server of that folder, starting one when there
  // is none; waits until it answers. Errors are the command's texts.
  Expected<std::string> serve(std::string_view path);
  // Stops the server of one folder, or every server for nullopt.
  Expected<void> stop(const std::optional<std::string>& path);

 private:
  struct Handle {
    std::string url;
    StopFlag stop;
  };
  const PreviewLimits limits_;
  std::mutex mu_;
  std::map<std::string, Handle, std::less<>> handles_;
};

// Polls a preview URL until its page (and, under /tree, the tree file)
// answers 200: 40 tries, 50 ms apart.
Expected<void> wait_preview_ready(std::string_view url);

// The status code of GET path from "127.0.0.1:<port>", or nullopt.
std::optional<int> http_get_status(std::string_view host, std::string_view path);

}  // namespace mirn::desktop
