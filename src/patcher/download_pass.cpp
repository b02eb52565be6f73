#include "patcher/download_pass.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <list>
#include <map>
#include <vector>

#include "net/transfer.h"
#include "net/transfer_pool.h"
#include "patcher/delta_apply.h"
#include "patcher/download_job.h"
#include "patcher/download_target.h"
#include "patcher/folder_handles.h"
#include "patcher/folder_sync.h"
#include "patcher/unpack_stage.h"

namespace varnok::patcher {
namespace {

// Size of the regular file `name` in `folder` (a link there is not followed), -1 when there is none.
std::int64_t fileSize(int folder, const std::string& name) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

void subtractBytes(std::atomic<std::int64_t>& counter, std::int64_t bytes) {
  if (bytes <= 0) return;
  std::int64_t now = counter.load();
  while (!counter.compare_exchange_weak(now, std::max<std::int64_t>(0, now - bytes))) {
  }
}

// A failed transfer whose folder has no room for the rest of the file ran out of disk space:
// that is a local cause, not a lost connection.
bool outOfSpace(int folder, std::int64_t missingBytes) {
  struct statvfs fs {};
  if (::fstatvfs(folder, &fs) != 0) return false;
  auto available = static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
  return missingBytes > 0 && available < missingBytes;
}

// A download pass: the marked entries in list order, up to kParallelTransfers of them in flight.
// Each entry runs the attempt loop it would run alone (reuse, resume, six attempts, one fresh
// fetch after a resumed copy fails its check). A pause lets every transfer end, waits once, and
// starts each again where it stood.
class DownloadPass {
 public:
  DownloadPass(const PassContext& pass, const std::string& listRoot, std::vector<ManifestEntry>& list,
               const DeltaPlan& deltas, DownloadResult& result)
      : pass_(pass), counters_(*pass.counters), listRoot_(listRoot), list_(list), deltas_(deltas), result_(result),
        folders_(pass.gameFolder), unpacker_(pass, folderSync_), pool_(kParallelTransfers) {}

  bool run() {
    for (;;) {
      if (pass_.stopped()) return stopped();
      while (!pausing_ && jobs_.size() < kParallelTransfers && next_ < list_.size()) {
        ManifestEntry& entry = list_[next_];
        // A list may name a file twice: its second entry waits until the first is through.
        if (entry.needsDownload && entry.packedSize > 0 && heldByJob(localPath(pass_.gameFolder, entry.path))) break;
        ++next_;
        begin(entry);
        if (stop_) return stopped();
      }
      showCurrentFile();
      if (jobs_.empty()) {
        if (next_ >= list_.size()) break;
        continue;
      }
      if (pausing_ && !anyRunning()) {
        if (!resumeAfterPause()) return stopped();
        continue;
      }
      for (net::PooledResult& ended : pool_.run(100)) {
        auto job = byTransfer_.find(ended.id);
        if (job == byTransfer_.end()) continue;
        DownloadJob* j = job->second;
        byTransfer_.erase(job);
        j->transfer = 0;
        onEnded(*j, ended);
        if (stop_) return stopped();
      }
      showCurrentFile();
    }
    unpacker_.end(true, &result_);
    return true;
  }

 private:
    bool stopped() {
    unpacker_.end(false, &result_);
    return false;
  }

  bool heldByJob(const std::string& path) const {
    for (const DownloadJob& job : jobs_)
      if (job.target.path == path) return true;
    return false;
  }
  bool anyRunning() const {
    for (const DownloadJob& job : jobs_)
      if (job.transfer != 0) return true;
    return false;
  }

  // The file shown as the current one: the oldest in flight, with its bytes.
  void showCurrentFile() {
    if (jobs_.empty()) return;
    const DownloadJob& front = jobs_.front();
    if (shown_ != &front) {
      shown_ = &front;
      counters_.fileTotal.store(front.expectedSize());
      if (pass_.setCurrentFile) pass_.setCurrentFile(front.entry->path);
    }
    counters_.fileBytes.store(front.fileBytes.load());
  }

  void begin(ManifestEntry& entry) {
    entry.failed = false;
    entry.reason.clear();
    if (!entry.needsDownload) return;
    const DeltaEntry* delta = deltas_.find(entry);
    if (jobs_.empty()) {  // it is the current file at once
      counters_.fileBytes.store(0);
      counters_.fileTotal.store(delta ? delta->deltaSize : entry.packedSize);
      if (pass_.setCurrentFile) pass_.setCurrentFile(entry.path);
      shown_ = nullptr;
    }
    DownloadJob& job = jobs_.emplace_back();
    job.entry = &entry;
    job.delta = delta;
    job.url = delta ? deltaFileUrl(listRoot_, entry.path) : packedFileUrl(listRoot_, entry.path);
    job.target.path = localPath(pass_.gameFolder, entry.path);
    if (entry.packedSize <= 0) {  // no gzip file is empty: the list cannot be right
      failJob(job, "download failed", false);
      return;
    }
    unpacker_.settleIfHeld(job.target.path);
    // The folders on the way are walked from the game folder: a link planted in place of one
    // (or a file) fails this entry (ELOOP, ENOTDIR) instead of being written through.
    std::string relative = job.target.path.substr(pass_.gameFolder.size() + 1);
    std::size_t cut = relative.rfind('/');
    job.target.name = cut == std::string::npos ? relative : relative.substr(cut + 1);
    int walkError = 0;
    job.target.folder = folders_.open(cut == std::string::npos ? "" : relative.substr(0, cut), true, walkError);
    if (!job.target.folder) {
      job.delta = nullptr;  // the whole file would fail the same way
      counters_.lastErrno.store(walkError);
      failJob(job, "could not write file", true);
      return;
    }
    // A packed copy an earlier run left (whole or in part) is what this entry goes on with.
    struct stat st {};
    if (job.delta && ::fstatat(job.target.fd(), job.target.packed().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
      return fallBack(job);
    nextAttempt(job);
  }

  // The top of the attempt loop: reuses a complete packed file, resumes a partial one, or starts
  // a fresh transfer.
  void nextAttempt(DownloadJob& job) {
    const int folder = job.target.fd();
    const std::string packed = job.onDisk();
    const std::int64_t expected = job.expectedSize();
    if (job.attempts >= kDownloadAttempts) return failJob(job, "download failed", false);
    struct stat st {};
    bool present = ::fstatat(folder, packed.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    std::int64_t have = present && S_ISREG(st.st_mode) ? st.st_size : -1;
    if (have > expected) {  // a newer file under the same name: not a prefix of this one
      pass_.fileOps.remove(folder, packed);
      have = -1;
      present = false;
    }
    if (have == expected) {  // complete from an earlier run: not counted as received
      job.inMemory = false;
      job.fileBytes.store(0);
      std::string hash = net::sha256FileHex(job.target.path + job.suffix());
      if (hash.size() != 64) {
        counters_.lastErrno.store(errno);
        return failJob(job, "could not open for verification", true);
      }
      return checked(job, hash, {});
    }
    // A link or a FIFO at the name (size -1) is no partial download: the fresh start removes it.
    job.resumed = have > 0;
    if (job.resumed) counters_.passBytes.fetch_add(have);
    // Into memory only when nothing stands at the ".gz" name: whatever does is handled (reused,
    // resumed or removed) as on the way to disk.
    job.inMemory = !present && job.mayReceiveInMemory();
    job.attempts += 1;
    startTransfer(job, job.resumed ? have : 0);
  }

  void startTransfer(DownloadJob& job, std::int64_t offset) {
    net::PooledRequest request;
    request.url = job.url;
    request.toMemory = job.inMemory;
    request.folder = job.target.fd();
    request.name = job.onDisk();
    request.resumeOffset = offset;
    request.maxSize = job.expectedSize();
    request.fileCounter = &job.fileBytes;
    request.aggregateCounter = &counters_.passBytes;
    request.options = pass_.transferOptions();
    job.fileBytes.store(offset);
    job.transfer = pool_.start(std::move(request));
    byTransfer_[job.transfer] = &job;
  }

  std::int64_t bytesOnDisk(const DownloadJob& job) const {
    return job.inMemory ? 0 : std::max<std::int64_t>(0, fileSize(job.target.fd(), job.onDisk()));
  }

  void onEnded(DownloadJob& job, net::PooledResult& ended) {
    const int folder = job.target.fd();
    if (job.recheck) {
      if (ended.result == net::TransferResult::Ok && job.expectedSha().size() == 64 && ended.sha256 == job.expectedSha())
        return handOver(job, std::move(ended.body));
      if (!job.inMemory) pass_.fileOps.remove(folder, job.onDisk());
      return failJob(job, "verification failed", false);
    }
    switch (ended.result) {
      case net::TransferResult::Ok:
        return checked(job, ended.sha256, std::move(ended.body));
      case net::TransferResult::Cancelled:
        if (pass_.stopped()) {
          stop_ = true;
          return;
        }
        // A pause: what this transfer counted is taken back; the bytes on disk are counted again
        // when the next attempt resumes them, a copy in memory is received again from zero.
        // (The disk may hold a few more bytes than were counted: they arrived after the last
        // progress call.)
        subtractBytes(counters_.passBytes, job.fileBytes.exchange(0));
        job.waitingForResume = true;
        pausing_ = true;
        return;
      case net::TransferResult::FileError:
        counters_.lastErrno.store(ended.error);
        return failJob(job, "could not write file", true);
      case net::TransferResult::Insecure:
        // Another attempt would be sent to the same address.
        result_.insecureFailures += 1;
        return failJob(job, "insecure address", false);
      case net::TransferResult::Failed:
        break;
    }
    std::int64_t now = bytesOnDisk(job);
    if (outOfSpace(folder, job.expectedSize() - now)) {
      counters_.lastErrno.store(ENOSPC);
      return failJob(job, "could not write file", true);
    }
    if (!job.resumed) return failJob(job, "download failed", false);
    // A resumed transfer that failed: the part on disk may be what the server refused to
    // continue; the next attempt starts from zero.
    subtractBytes(counters_.passBytes, job.fileBytes.exchange(0));
    pass_.fileOps.remove(folder, job.onDisk());
    nextAttempt(job);
  }

  // The packed copy's SHA-256 against the list; a resumed copy that fails is fetched once more
  // from zero.
  void checked(DownloadJob& job, const std::string& hash, std::string body) {
    if (job.expectedSha().size() == 64 && hash == job.expectedSha()) return handOver(job, std::move(body));
    subtractBytes(counters_.passBytes, job.fileBytes.exchange(0));  // what this copy counted
    if (!job.inMemory) pass_.fileOps.remove(job.target.fd(), job.onDisk());
    if (!job.resumed) return failJob(job, "verification failed", false);
    job.recheck = true;
    job.resumed = false;
    job.inMemory = job.mayReceiveInMemory();
    startTransfer(job, 0);
  }

  void handOver(DownloadJob& job, std::string body) {
    if (job.delta) return applyAndSwap(job);
    unpacker_.push(*job.entry, job.target, std::move(body), job.inMemory);
    drop(job);
  }

  // The checked delta applied to the local file, here on the session thread: applies run one at
  // a time anyway (their memory bound), and take a fraction of a second for a large pack.
  void applyAndSwap(DownloadJob& job) {
    const TargetFile& target = job.target;
    int error = 0;
    DeltaApplyResult applied = applyDelta(target.fd(), target.name, target.delta(), target.unpacked(), *job.delta,
                                          job.entry->crc32, modeForTarget(target.fd(), target.name), error);
    if (applied != DeltaApplyResult::Ok) {
      pass_.fileOps.remove(target.fd(), target.unpacked());
      return fallBack(job);
    }
    // The ".new" holds the result: the delta goes now, so that no run killed after the swap leaves
    // it behind (a swap that fails fetches the small delta again next time).
    pass_.fileOps.remove(target.fd(), target.delta());
    unpacker_.pushApplied(*job.entry, target);
    drop(job);
  }

  // Whatever went wrong on the delta path (a missing, short or damaged delta, a base that
  // changed, a result that is not the listed file, a local error), the whole packed file is
  // fetched instead, once, and the player sees nothing of it. The bytes the delta brought stay
  // counted as received; the pass's total grows by the packed file.
  void fallBack(DownloadJob& job) {
    ManifestEntry& entry = *job.entry;
    pass_.fileOps.remove(job.target.fd(), job.target.delta());
    counters_.passTotal.fetch_add(job.fileBytes.exchange(0) + entry.packedSize - job.delta->deltaSize);
    job.delta = nullptr;
    job.url = packedFileUrl(listRoot_, entry.path);
    job.attempts = 0;
    job.resumed = job.recheck = false;
    if (shown_ == &job) shown_ = nullptr;  // shown again with the packed file's size
    nextAttempt(job);
  }

  void failJob(DownloadJob& job, const std::string& reason, bool local) {
    if (job.delta) return fallBack(job);
    recordFailure(*job.entry, reason, result_, local);
    drop(job);
  }

  void drop(DownloadJob& job) {
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
      if (&*it != &job) continue;
      if (shown_ == &job) shown_ = nullptr;
      jobs_.erase(it);
      return;
    }
  }

  // Every transfer has ended: the pass waits out the pause once, then each cancelled entry takes
  // its next attempt. False when the wait ended in a stop.
  bool resumeAfterPause() {
    pausing_ = false;
    if (!pass_.waitWhilePaused || !pass_.waitWhilePaused()) return false;
    std::vector<DownloadJob*> waiting;
    for (DownloadJob& job : jobs_)
      if (job.waitingForResume) waiting.push_back(&job);
    for (DownloadJob* job : waiting) {
      job->waitingForResume = false;
      nextAttempt(*job);
    }
    return true;
  }

  const PassContext& pass_;
  PatchCounters& counters_;
  const std::string& listRoot_;
  std::vector<ManifestEntry>& list_;
  const DeltaPlan& deltas_;
  DownloadResult& result_;
  FolderSync folderSync_{pass_.gameFolder};  // synced when the pass ends, after the last swap
  FolderHandles folders_;
  UnpackStage unpacker_;
  std::list<DownloadJob> jobs_;  // in the order they began
  std::map<std::uint64_t, DownloadJob*> byTransfer_;
  const DownloadJob* shown_ = nullptr;  // whose name the session shows
  std::size_t next_ = 0;        // the next list entry to begin
  bool pausing_ = false;        // a transfer was cancelled by a pause
  bool stop_ = false;
  net::TransferPool pool_;  // last: gone first, before the jobs its transfers write into
};

}  // namespace

bool runDownloadPass(const PassContext& pass, const std::string& listRoot, std::vector<ManifestEntry>& list,
                     const DeltaPlan& deltas, DownloadResult& result) {
  return DownloadPass(pass, listRoot, list, deltas, result).run();
}

}  // namespace varnok::patcher
