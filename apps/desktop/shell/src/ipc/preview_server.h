// A static HTTP server on the loopback address for one built family site:
// one listening thread that also gathers the request heads, one short-lived
// thread per reply, one request answered per connection from the folder's
// files, read afresh each time.
// Only pages of its own origin may ask it anything: a request must name
// 127.0.0.1 or localhost with its port as its host.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/context.h"
#include "ipc/expected.h"

namespace mirn::desktop {

struct PreviewLimits {
  // The request head must arrive within this time in all, the reply be
  // written within the other: a stalled client never pins a thread.
  std::chrono::milliseconds head_deadline{10'000};
  std::chrono::milliseconds reply_deadline{30'000};
  // Reply threads at most; complete heads beyond them wait for one, and
  // connections beyond the heads being gathered wait in the listen backlog.
  std::size_t max_connections = 64;
  int backlog = 128;
};

// Set once, by whoever stops the server or by its accept loop when it ends
// for any reason; never cleared.
using StopFlag = std::shared_ptr<std::atomic<bool>>;

struct PreviewServer {
  std::uint16_t port = 0;
  StopFlag stop;
};

// Serves the canonical folder `root` on 127.0.0.1 at a port the system
// picks. Errors: "bind local preview failed: …", "local addr: …",
// "set_nonblocking: …", "spawn preview thread: …".
Expected<PreviewServer> start_preview_server(const Path& root, const PreviewLimits& limits = {});

// The content type of a served file, by its extension in any case.
std::string_view content_type_for(const Path& path);

// A file being served, open: sent from the descriptor, never held whole.
class ServedFile {
 public:
  ServedFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~ServedFile();
  ServedFile(ServedFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }
  ServedFile& operator=(ServedFile&&) = delete;
  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }

 private:
  int fd_;
  std::uint64_t size_;
};

struct PreviewReply {
  int status = 200;
  std::string_view content_type;
  std::string body;                // the fixed text of a refusal
  std::optional<ServedFile> file;  // or the file served
  std::uint64_t body_size() const { return file ? file->size() : body.size(); }
};

// The answer to one request head (what arrived of its first 4096 bytes)
// for a server on `port`; nullopt when the connection ends without a reply.
std::optional<PreviewReply> answer_request(const Path& root, std::string_view head, std::uint16_t port);

// The head lines of a reply as they go on the wire.
std::string http_head(const PreviewReply& reply);

}  // namespace mirn::desktop
