/*
 * Runs each job on a thread of its own, with at most limit_ unfinished at once. As its last step,
 * each thread records its id in finished_ and notifies changed_. start and wait_all join and erase
 * the recorded threads under mu_.
 */
#include "ipc/workers.h"

namespace mirn::desktop {

void Workers::reap_locked() {
  for (const std::size_t id : finished_) {
    const auto it = threads_.find(id);
    it->second.join();  // it has signalled its end and touches nothing more
    threads_.erase(it);
  }
  finished_.clear();
}

void Workers::start(std::function<void()> job) {
  std::unique_lock lock(mu_);
  // The running count is threads_ minus finished_, so finished-but-unjoined threads do not hold a
  // place.
  changed_.wait(lock, [&] { return threads_.size() - finished_.size() < limit_; });
  // Reaping here keeps ended threads from piling up in threads_.
  reap_locked();
  const std::size_t id = next_id_++;
  threads_.emplace(id, std::thread([this, id, job = std::move(job)] {
                     job();
                     // Taking the lock only after job returns means the job runs without holding
                     // mu_.
                     const std::lock_guard done(mu_);
                     finished_.push_back(id);
                     changed_.notify_all();
                   }));
}

void Workers::wait_all() {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return threads_.size() == finished_.size(); });
  reap_locked();
}

}  // namespace mirn::desktop
