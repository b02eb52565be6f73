/*
 * Each job gets a thread and an Entry whose cancel and done flags it shares. stopAll() sets the
 * first, which the job itself must watch; the thread sets the second, by which start() joins ended
 * threads and active() counts the rest.
 */
#include "base/workers.h"

#include <system_error>

namespace varnok::base {

bool Workers::start(Job job) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopped_ || !job) return false;
  reapEnded();
  Entry& entry = entries_.emplace_back();
  try {
    entry.thread = std::thread([job = std::move(job), cancel = entry.cancel, done = entry.done] {
      job(cancel);
      done->store(true);
    });
  } catch (const std::system_error&) {
    entries_.pop_back();
    return false;
  }
  return true;
}

void Workers::stopAll() {
  std::list<Entry> running;
  {
    // The lock covers just the swap: joining under it would block start() and active() until the
    // last job ended.
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    running.swap(entries_);
  }
  // All are cancelled before the first join, so that the jobs wind down side by side.
  for (Entry& entry : running) entry.cancel.cancel();
  for (Entry& entry : running)
    if (entry.thread.joinable()) entry.thread.join();
}

std::size_t Workers::active() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t count = 0;
  for (const Entry& entry : entries_) count += entry.done->load() ? 0 : 1;
  return count;
}

void Workers::reapEnded() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace varnok::base
