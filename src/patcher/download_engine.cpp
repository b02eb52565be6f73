#include "patcher/download_engine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "base/ascii_case.h"
#include "base/files.h"
#include "base/unique_fd.h"
#include "net/transfer.h"
#include "net/transfer_pool.h"
#include "patcher/delta_apply.h"
#include "patcher/delta_plan.h"
#include "patcher/folder_handles.h"
#include "patcher/replace_file.h"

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

// The replaced file keeps its permissions (the client stays executable); a new file is
// executable only when it is a program.
unsigned modeForTarget(int folder, const std::string& name) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 0777;
  return base::endsWithNoCase(name, ".exe") ? 0755 : 0644;
}

// A file of the pass: its folder, held open from the walk down from the game folder, its name
// in it, and its path (for the folder syncs). The packed and unpacked copies lie beside it.
struct TargetFile {
  FolderHandles::Handle folder;
  std::string name;
  std::string path;

  int fd() const { return folder->fd(); }
  std::string packed() const { return name + ".gz"; }
  std::string unpacked() const { return name + ".new"; }
  std::string delta() const { return name + ".delta"; }
};

// The folders of the files swapped in, and their parents up to the game folder (new folders
// must be recorded in theirs), fsynced once per pass.
class FolderSync {
 public:
  explicit FolderSync(const std::string& gameFolder) : gameFolder_(gameFolder) {}
  ~FolderSync() {
    for (const std::string& folder : folders_) base::files::syncFolder(folder);
  }
  void add(const std::string& filePath) {
    std::string folder = base::files::parentOf(filePath);
    while (folder.size() > gameFolder_.size() && folders_.insert(folder).second) folder = base::files::parentOf(folder);
    folders_.insert(gameFolder_);
  }

 private:
  std::string gameFolder_;
  std::set<std::string> folders_;
};

void fail(ManifestEntry& entry, const std::string& reason, DownloadResult& result, bool local) {
  entry.failed = true;
  entry.reason = reason;
  result.failures += 1;
  if (local) result.writeFailures += 1;
}

bool fsyncFile(int folder, const std::string& name, int& error) {
  base::UniqueFd fd{::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  bool ok = fd.valid() && ::fsync(fd.get()) == 0;
  error = ok ? 0 : errno;
  return ok;
}

// The set-aside names (".old", ".old1" ... ".old19") that exist, listed once per folder and pass.
// Every replace first removes all twenty names of its file, and they are nearly always absent:
// with the listing, the removes that would fail are not made at all.
class SetAsideIndex {
 public:
  bool mayExist(const std::string& path) {
    std::string folder = base::files::parentOf(path);
    if (listed_.insert(folder).second) list(folder);
    return present_.count(path) > 0;
  }
  void created(const std::string& path) { present_.insert(path); }
  void removed(const std::string& path) { present_.erase(path); }

  static bool isSetAsideName(const std::string& path) {
    size_t dot = path.rfind(".old");
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
    std::string digits = path.substr(dot + 4);
    return digits.size() <= 2 && digits.find_first_not_of("0123456789") == std::string::npos;
  }

 private:
  void list(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (dirent* entry = ::readdir(dir)) {
      std::string path = folder + "/" + entry->d_name;
      if (isSetAsideName(path)) present_.insert(path);
    }
    ::closedir(dir);
  }

  std::set<std::string> listed_;
  std::set<std::string> present_;
};

// Unpacked files waiting to be swapped in: their bytes are made durable, then each is renamed
// into place. Flushed when full, and at the end of the pass whatever ends it. One syncfs of the
// game folder's file system makes a whole batch durable at once (a file in a folder mounted from
// elsewhere gets its own fsync); when it reports an error, each file is fsynced on its own so
// that only the ones that failed fail.
class SwapBatch {
 public:
  static constexpr size_t kMaxFiles = 256;
  static constexpr std::int64_t kMaxBytes = 64 << 20;

  SwapBatch(const PassContext& pass, DownloadResult& result, FolderSync& folders)
      : pass_(pass), result_(result), folders_(folders), ops_(pass.fileOps) {
    // Only replaceFile calls these, for a file of the folder `folderPath_`.
    ops_.remove = [this, real = pass.fileOps.remove](int folder, const std::string& name) {
      std::string path = folderPath_ + "/" + name;
      if (SetAsideIndex::isSetAsideName(path) && !setAside_.mayExist(path)) return ENOENT;
      int error = real(folder, name);
      if (error == 0) setAside_.removed(path);
      return error;
    };
    ops_.renameNoReplace = [this, real = pass.fileOps.renameNoReplace](int folder, const std::string& from,
                                                                        const std::string& to) {
      int error = real(folder, from, to);
      if (error == 0) setAside_.created(folderPath_ + "/" + to);
      return error;
    };
    // Opened before anything is written: syncfs reports the write-back errors seen since.
    folderFd_.reset(::open(pass.gameFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (folderFd_.valid() && ::fstat(folderFd_.get(), &st) == 0) device_ = st.st_dev;
  }
  ~SwapBatch() { flush(); }

  // `packed`: the checked copy of a file received into memory, kept until the swap (a file that
  // fails there keeps its packed copy on disk, as one received to disk does).
  void add(ManifestEntry& entry, const TargetFile& target, std::string packed, bool inMemory) {
    pending_.push_back(Pending{&entry, target, sameDevice(target), inMemory, std::move(packed)});
    // Fetched, checked and unpacked: the player sees it counted now, not when its batch is
    // swapped in; a swap that fails takes it back.
    pass_.counters->fileIndex.fetch_add(1);
    bytes_ = addSizes(bytes_, entry.size);
    if (pending_.size() >= kMaxFiles || bytes_ >= kMaxBytes) flush();
  }

  void flush() {
    if (pending_.empty()) return;
    PatchCounters& counters = *pass_.counters;
    bool batchDurable = folderFd_.valid() && ::syncfs(folderFd_.get()) == 0;
    for (const Pending& p : pending_) {
      ManifestEntry& entry = *p.entry;
      const TargetFile& target = p.target;
      int error = 0;
      folderPath_ = base::files::parentOf(target.path);
      if (!(batchDurable && p.sameDevice) && !fsyncFile(target.fd(), target.unpacked(), error)) {
        pass_.fileOps.remove(target.fd(), target.unpacked());
        counters.lastErrno.store(error);
        counters.fileIndex.fetch_sub(1);
        if (p.inMemory) keepPackedCopy(target.fd(), target.packed(), p.packed);
        fail(entry, "could not unpack (disk full or folder not writable)", result_, true);
      } else if (!replaceFile(target.fd(), target.unpacked(), target.name, error, ops_)) {
        counters.lastErrno.store(error);
        counters.fileIndex.fetch_sub(1);
        if (p.inMemory) keepPackedCopy(target.fd(), target.packed(), p.packed);
        fail(entry, "could not replace (system error " + std::to_string(error) + ")", result_, true);
      } else {
        folders_.add(target.path);
        if (!p.inMemory) pass_.fileOps.remove(target.fd(), target.packed());
      }
    }
    pending_.clear();
    devices_.clear();
    bytes_ = 0;
  }

 private:
  struct Pending {
    ManifestEntry* entry;
    TargetFile target;
    bool sameDevice;  // on the game folder's file system
    bool inMemory;
    std::string packed;  // of a file received into memory
  };

  // A new file lies on its folder's file system: one fstat per folder and batch (the pending
  // files hold their folders open, so no other folder can come by the same address meanwhile).
  bool sameDevice(const TargetFile& target) {
    if (!folderFd_.valid()) return false;
    auto [at, added] = devices_.emplace(target.folder.get(), 0);
    struct stat st {};
    if (added) at->second = ::fstat(target.fd(), &st) == 0 ? st.st_dev : static_cast<dev_t>(-1);
    return at->second == device_;
  }

  const PassContext& pass_;
  DownloadResult& result_;
  FolderSync& folders_;
  SetAsideIndex setAside_;
  FileOps ops_;  // the pass's, with removes of absent set-aside names left out
  std::string folderPath_;  // of the file being swapped in
  base::UniqueFd folderFd_;
  dev_t device_ = 0;
  std::vector<Pending> pending_;
  std::map<const FolderHandles::Folder*, dev_t> devices_;  // of this batch's folders
  std::int64_t bytes_ = 0;
};

// The second half of a pass, on a few threads of their own: unpacking the checked packed files
// and swapping them in, while the session thread keeps the transfers going. One thread cannot
// keep up with eight transfers when large files come in: zlib inflates a few hundred MB/s, and
// while it works on a large pack the queue fills and the transfers wait. A few checked files
// may wait here. The swaps go one at a time, under a lock of their own, so that a batch's sync
// holds up neither the session thread nor the other unpacks.
class UnpackStage {
 public:
  static constexpr size_t kQueued = 32;
  // Each holds at most one file's buffers: 64 KiB pieces, or a small file's unpacked copy (at
  // most kInMemoryUnpackedBytes).
  static constexpr size_t kWorkers = 4;

  UnpackStage(const PassContext& pass, FolderSync& folders) : pass_(pass), swaps_(pass, result_, folders) {
    for (size_t i = 0; i < kWorkers; ++i) workers_.emplace_back([this] { work(); });
  }
  ~UnpackStage() { end(false); }

  // Blocks while the queue is full.
  // `packed`: the copy of a file received into memory; otherwise its ".gz" is on disk.
  void push(ManifestEntry& entry, TargetFile target, std::string packed, bool inMemory) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queue_.size() < kQueued; });
    targets_.insert(target.path);
    queue_.push_back(Item{&entry, std::move(target), std::move(packed), inMemory});
    changed_.notify_all();
  }

  // A ".new" file made from a delta: it joins the swaps as an unpacked one does.
  void pushApplied(ManifestEntry& entry, const TargetFile& target) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      targets_.insert(target.path);
    }
    std::lock_guard<std::mutex> swapLock(swapMutex_);
    swaps_.add(entry, target, {}, false);
  }

  // A list may name a file twice. Before its second entry is fetched, the first is unpacked and
  // swapped in, as if the pass ran one file after the other.
  void settleIfHeld(const std::string& target) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!targets_.count(target)) return;
    changed_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
    std::lock_guard<std::mutex> swapLock(swapMutex_);
    swaps_.flush();
    targets_.clear();
  }

  // Ends the stage and adds its failures to `result`. `drain`: every queued file is done first;
  // otherwise (a stop) only the ones in hand, the others keep their complete packed copies for
  // the next run.
  void end(bool drain, DownloadResult* result = nullptr) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
      if (!drain) queue_.clear();
      changed_.notify_all();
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

 private:
  struct Item {
    ManifestEntry* entry;
    TargetFile target;
    std::string packed;
    bool inMemory = false;
  };

  void work() {
    for (;;) {
      Item item;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
        if (queue_.empty()) break;
        item = std::move(queue_.front());
        queue_.pop_front();
        busy_ += 1;
        changed_.notify_all();
      }
      unpack(item);
      std::lock_guard<std::mutex> lock(mutex_);
      busy_ -= 1;
      changed_.notify_all();
    }
  }

  void unpack(Item& item) {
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
      fail(entry, "verification failed", result_, false);
    } else {
      pass_.counters->lastErrno.store(error);
      // The packed copy stays for the next run, as one received to disk does.
      if (item.inMemory) keepPackedCopy(target.fd(), target.packed(), item.packed);
      fail(entry, "could not unpack (disk full or folder not writable)", result_, true);
    }
  }

  const PassContext& pass_;
  DownloadResult result_;  // this stage's failures, added to the pass's at the end; under swapMutex_
  SwapBatch swaps_;        // under swapMutex_
  std::mutex swapMutex_;
  std::mutex mutex_;  // the queue and what follows
  std::condition_variable changed_;
  std::deque<Item> queue_;
  std::set<std::string> targets_;  // paths pushed since the last settle
  size_t busy_ = 0;                // workers unpacking one
  bool closing_ = false;
  std::vector<std::thread> workers_;  // last: started once everything above is in place
};

// One marked entry on its way, from its first transfer until it is handed to the unpack stage
// or has failed: the attempt loop of the entry, spread over the pool's turns.
struct Job {
  ManifestEntry* entry = nullptr;
  TargetFile target;
  std::string url;
  int attempts = 0;        // transfers of the attempt loop started
  bool resumed = false;    // this attempt's bytes partly came from disk
  bool inMemory = false;   // this attempt's bytes go to memory
  bool recheck = false;    // the one fresh transfer after a resumed copy failed its check
  bool waitingForResume = false;  // cancelled by a pause
  std::uint64_t transfer = 0;     // in the pool; 0 while none runs
  // The transfer's file counter: also what this entry has added to passBytes, as the counts taken
  // back after a pause or a failed check set it to 0.
  std::atomic<std::int64_t> fileBytes{0};
  const DeltaEntry* delta = nullptr;  // fetching the delta of the plan instead of the packed file

  // What is fetched: the packed copy, or the delta, with its name on disk, signed size and hash.
  const char* suffix() const { return delta ? ".delta" : ".gz"; }
  std::string onDisk() const { return target.name + suffix(); }
  std::int64_t expectedSize() const { return delta ? delta->deltaSize : entry->packedSize; }
  const std::string& expectedSha() const { return delta ? delta->deltaSha256 : entry->sha256; }
};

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
        Job* j = job->second;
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
  using JobRef = std::list<Job>::iterator;

  bool stopped() {
    unpacker_.end(false, &result_);
    return false;
  }

  bool heldByJob(const std::string& path) const {
    for (const Job& job : jobs_)
      if (job.target.path == path) return true;
    return false;
  }
  bool anyRunning() const {
    for (const Job& job : jobs_)
      if (job.transfer != 0) return true;
    return false;
  }

  // The file shown as the current one: the oldest in flight, with its bytes.
  void showCurrentFile() {
    if (jobs_.empty()) return;
    const Job& front = jobs_.front();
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
    Job& job = jobs_.emplace_back();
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
  void nextAttempt(Job& job) {
    ManifestEntry& entry = *job.entry;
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
    job.inMemory = !present && !job.delta && entry.packedSize <= kInMemoryPackedBytes && entry.size >= 0 &&
                   entry.size <= kInMemoryUnpackedBytes;
    job.attempts += 1;
    startTransfer(job, job.resumed ? have : 0);
  }

  void startTransfer(Job& job, std::int64_t offset) {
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

  std::int64_t bytesOnDisk(const Job& job) const {
    return job.inMemory ? 0 : std::max<std::int64_t>(0, fileSize(job.target.fd(), job.onDisk()));
  }

  void onEnded(Job& job, net::PooledResult& ended) {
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
  void checked(Job& job, const std::string& hash, std::string body) {
    ManifestEntry& entry = *job.entry;
    if (job.expectedSha().size() == 64 && hash == job.expectedSha()) return handOver(job, std::move(body));
    subtractBytes(counters_.passBytes, job.fileBytes.exchange(0));  // what this copy counted
    if (!job.inMemory) pass_.fileOps.remove(job.target.fd(), job.onDisk());
    if (!job.resumed) return failJob(job, "verification failed", false);
    job.recheck = true;
    job.resumed = false;
    job.inMemory = !job.delta && entry.packedSize <= kInMemoryPackedBytes && entry.size >= 0 &&
                   entry.size <= kInMemoryUnpackedBytes;
    startTransfer(job, 0);
  }

  void handOver(Job& job, std::string body) {
    if (job.delta) return applyAndSwap(job);
    unpacker_.push(*job.entry, job.target, std::move(body), job.inMemory);
    drop(job);
  }

  // The checked delta applied to the local file, here on the session thread: applies run one at
  // a time anyway (their memory bound), and take a fraction of a second for a large pack.
  void applyAndSwap(Job& job) {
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
  void fallBack(Job& job) {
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

  void failJob(Job& job, const std::string& reason, bool local) {
    if (job.delta) return fallBack(job);
    fail(*job.entry, reason, result_, local);
    drop(job);
  }

  void drop(Job& job) {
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
    std::vector<Job*> waiting;
    for (Job& job : jobs_)
      if (job.waitingForResume) waiting.push_back(&job);
    for (Job* job : waiting) {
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
  std::list<Job> jobs_;  // in the order they began
  std::map<std::uint64_t, Job*> byTransfer_;
  const Job* shown_ = nullptr;  // whose name the session shows
  std::size_t next_ = 0;        // the next list entry to begin
  bool pausing_ = false;        // a transfer was cancelled by a pause
  bool stop_ = false;
  net::TransferPool pool_;  // last: gone first, before the jobs its transfers write into
};

}  // namespace

std::string packedFileUrl(const std::string& listRoot, const std::string& listPath) {
  return listRoot + "/files/" + base::encodeUrlPath(listPath) + ".gz";
}

bool downloadFiles(const PassContext& pass, const std::string& listRoot, std::vector<ManifestEntry>& list,
                   std::int32_t markedCount, std::int64_t markedBytes, DownloadResult& result,
                   const std::vector<DeltaEntry>& deltas) {
  PatchCounters& counters = *pass.counters;
  counters.fileIndex.store(0);
  counters.fileCount.store(markedCount);
  counters.earlierBytes.fetch_add(counters.passBytes.load());
  counters.passBytes.store(0);
  counters.passTotal.store(markedBytes);
  result = DownloadResult{};
  if (pass.publishDownloading) pass.publishDownloading();
  const DeltaPlan plan(pass, deltas, list);
  // The pass fetches the deltas' bytes instead of those packed files'.
  counters.passTotal.fetch_sub(plan.savedBytes());
  return DownloadPass(pass, listRoot, list, plan, result).run();
}

}  // namespace varnok::patcher
