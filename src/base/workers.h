// The launcher's background jobs (version checks, and the feed passes, sign-ins, reports of the
// subsystems that follow): started without the UI thread waiting for them, each with a cancel
// token of its own, and all of them cancelled and joined before the launcher's main loop and
// libcurl go away, so no job outlives what it posts to or calls into.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace varnok::base {

// Asks one job, and every transfer it runs, to stop. Copies share the one flag.
class CancelToken {
 public:
  bool cancelled() const { return flag_->load(); }
  void cancel() const { flag_->store(true); }
  // For the transfer helpers, which poll it while bytes move.
  const std::atomic<bool>* flag() const { return flag_.get(); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_ = std::make_shared<std::atomic<bool>>(false);
};

class Workers {
 public:
  using Job = std::function<void(const CancelToken& cancel)>;

  Workers() = default;
  ~Workers() { stopAll(); }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Runs `job` on a thread of its own. False when no thread could be started or stopAll() has
  // run: the job is then dropped. Any thread.
  bool start(Job job);
  // Cancels every job and waits for each to end; later starts are refused. Not from a job.
  void stopAll();
  // Jobs started and not yet ended.
  std::size_t active() const;

 private:
  struct Entry {
    std::thread thread;
    CancelToken cancel;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
  };
  // Joins the jobs that have ended, so that finished threads do not pile up. Under mutex_.
  void reapEnded();

  mutable std::mutex mutex_;
  std::list<Entry> entries_;
  bool stopped_ = false;
};

}  // namespace varnok::base
