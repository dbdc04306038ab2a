// Blocking commands each get a thread of their own, so that requests queued
// behind the engine lock never hold up a recognition or a file dialog.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace mirn::desktop {

class Workers {
 public:
  static constexpr std::size_t kDefaultLimit = 64;
  explicit Workers(std::size_t limit = kDefaultLimit) : limit_(limit) {}
  ~Workers() { wait_all(); }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Starts job on a new thread, first waiting while `limit` jobs run.
  void start(std::function<void()> job);
  // Waits until every started job has ended.
  void wait_all();

 private:
  void reap_locked();

  const std::size_t limit_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::size_t next_id_ = 0;
  std::map<std::size_t, std::thread> threads_;
  std::vector<std::size_t> finished_;
};

}  // namespace mirn::desktop
