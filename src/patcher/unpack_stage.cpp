#include "patcher/unpack_stage.h"

namespace varnok::patcher {

UnpackStage::UnpackStage(const PassContext& pass, FolderSync& folders) : pass_(pass), swaps_(pass, result_, folders) {
  for (size_t i = 0; i < kWorkers; ++i) workers_.emplace_back([this] { work(); });
}

void UnpackStage::push(ManifestEntry& entry, TargetFile target, std::string packed, bool inMemory) {
  std::unique_lock<std::mutex> lock(mutex_);
  progressed_.wait(lock, [this] { return queue_.size() < kQueued; });
  targets_.insert(target.path);
  queue_.push_back(Item{&entry, std::move(target), std::move(packed), inMemory});
  queued_.notify_one();
}

void UnpackStage::pushApplied(ManifestEntry& entry, const TargetFile& target) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    targets_.insert(target.path);
  }
  std::lock_guard<std::mutex> swapLock(swapMutex_);
  swaps_.add(entry, target, {}, false);
}

void UnpackStage::settleIfHeld(const std::string& target) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!targets_.count(target)) return;
  progressed_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
  std::lock_guard<std::mutex> swapLock(swapMutex_);
  swaps_.flush();
  targets_.clear();
}

void UnpackStage::end(bool drain, DownloadResult* result) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
    if (!drain) queue_.clear();
    queued_.notify_all();
    progressed_.notify_all();
  }
  for (std::thread& worker : workers_)
    if (worker.joinable()) worker.join();
  std::lock_guard<std::mutex> swapLock(swapMutex_);
  swaps_.flush();
  if (result) {
    result->failures += result_.failures;
    result->writeFailures += result_.writeFailures;
    result_ = DownloadResult{};
  }
}

void UnpackStage::work() {
  for (;;) {
    Item item;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      queued_.wait(lock, [this] { return !queue_.empty() || closing_; });
      if (queue_.empty()) break;
      item = std::move(queue_.front());
      if (queue_.size() == kQueued) progressed_.notify_one();  // the session thread may wait for room
      queue_.pop_front();
      busy_ += 1;
    }
    unpack(item);
    std::lock_guard<std::mutex> lock(mutex_);
    busy_ -= 1;
    if (busy_ == 0 && queue_.empty()) progressed_.notify_one();  // a settle may wait for this
  }
}

void UnpackStage::unpack(Item& item) {
  ManifestEntry& entry = *item.entry;
  const TargetFile& target = item.target;
  int error = 0;
  unsigned mode = modeForTarget(target.fd(), target.name);
  UnpackResult unpack = item.inMemory
                            ? unpackBuffer(target.fd(), item.packed, target.unpacked(), entry.size, mode, error)
                            : unpackFile(target.fd(), target.packed(), target.unpacked(), entry.size, mode, error);
  std::lock_guard<std::mutex> lock(swapMutex_);
  // A failed swap keeps the packed file.
  if (unpack == UnpackResult::Ok) return swaps_.add(entry, target, std::move(item.packed), item.inMemory);
  pass_.fileOps.remove(target.fd(), target.unpacked());
  if (unpack == UnpackResult::TooLong) {
    // The signed copy unpacks to more than the signed size: the list and the file disagree.
    if (!item.inMemory) pass_.fileOps.remove(target.fd(), target.packed());
    recordFailure(entry, "verification failed", result_, false);
  } else {
    pass_.counters->lastErrno.store(error);
    // The packed copy stays for the next run, as one received to disk does.
    if (item.inMemory) keepPackedCopy(target.fd(), target.packed(), item.packed);
    recordFailure(entry, "could not unpack (disk full or folder not writable)", result_, true);
  }
}

}  // namespace varnok::patcher
