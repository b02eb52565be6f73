#include "patcher/download_engine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "base/ascii_case.h"
#include "base/files.h"
#include "base/unique_fd.h"
#include "net/transfer.h"
#include "patcher/folder_handles.h"
#include "patcher/replace_file.h"

namespace varnok::patcher {
namespace {

constexpr unsigned kReadChunk = 65536;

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

  void add(ManifestEntry& entry, const TargetFile& target) {
    struct stat st {};
    bool sameDevice = folderFd_.valid() &&
                      ::fstatat(target.fd(), target.unpacked().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                      st.st_dev == device_;
    pending_.push_back(Pending{&entry, target, sameDevice});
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
        counters.lastWinError.store(error);
        counters.fileIndex.fetch_sub(1);
        fail(entry, "could not unpack (disk full or folder not writable)", result_, true);
      } else if (!replaceFile(target.fd(), target.unpacked(), target.name, error, ops_)) {
        counters.lastWinError.store(error);
        counters.fileIndex.fetch_sub(1);
        fail(entry, "could not replace (system error " + std::to_string(error) + ")", result_, true);
      } else {
        folders_.add(target.path);
        pass_.fileOps.remove(target.fd(), target.packed());
      }
    }
    pending_.clear();
    bytes_ = 0;
  }

 private:
  struct Pending {
    ManifestEntry* entry;
    TargetFile target;
    bool sameDevice;  // on the game folder's file system
  };

  const PassContext& pass_;
  DownloadResult& result_;
  FolderSync& folders_;
  SetAsideIndex setAside_;
  FileOps ops_;  // the pass's, with removes of absent set-aside names left out
  std::string folderPath_;  // of the file being swapped in
  base::UniqueFd folderFd_;
  dev_t device_ = 0;
  std::vector<Pending> pending_;
  std::int64_t bytes_ = 0;
};

// The second half of a pass, on a thread of its own: unpacking the checked packed files and
// swapping them in, while the session thread downloads the next one. Transfers stay one at a
// time; a few checked files may wait here.
class UnpackStage {
 public:
  static constexpr size_t kQueued = 4;

  UnpackStage(const PassContext& pass, FolderSync& folders)
      : pass_(pass), swaps_(pass, result_, folders), worker_([this] { work(); }) {}
  ~UnpackStage() { end(false); }

  // Blocks while the queue is full.
  void push(ManifestEntry& entry, TargetFile target) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queue_.size() < kQueued; });
    targets_.insert(target.path);
    queue_.push_back(Item{&entry, std::move(target)});
    changed_.notify_all();
  }

  // A list may name a file twice. Before its second entry is fetched, the first is unpacked and
  // swapped in, as if the pass ran one file after the other.
  void settleIfHeld(const std::string& target) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!targets_.count(target)) return;
    changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
    swaps_.flush();
    targets_.clear();
  }

  // Ends the stage and adds its failures to `result`. `drain`: every queued file is done first;
  // otherwise (a stop) only the one in hand, the others keep their complete packed copies for
  // the next run.
  void end(bool drain, DownloadResult* result = nullptr) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
      if (!drain) queue_.clear();
      changed_.notify_all();
    }
    if (worker_.joinable()) worker_.join();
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
        busy_ = true;
        changed_.notify_all();
      }
      unpack(*item.entry, item.target);
      std::lock_guard<std::mutex> lock(mutex_);
      busy_ = false;
      changed_.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    swaps_.flush();
  }

  void unpack(ManifestEntry& entry, const TargetFile& target) {
    int error = 0;
    UnpackResult unpack = unpackFile(target.fd(), target.packed(), target.unpacked(), entry.size,
                                     modeForTarget(target.fd(), target.name), error);
    std::lock_guard<std::mutex> lock(mutex_);
    if (unpack == UnpackResult::Ok) return swaps_.add(entry, target);  // a failed swap keeps the packed file
    pass_.fileOps.remove(target.fd(), target.unpacked());
    if (unpack == UnpackResult::TooLong) {
      // The signed copy unpacks to more than the signed size: the list and the file disagree.
      pass_.fileOps.remove(target.fd(), target.packed());
      fail(entry, "verification failed", result_, false);
    } else {
      pass_.counters->lastWinError.store(error);
      fail(entry, "could not unpack (disk full or folder not writable)", result_, true);
    }
  }

  const PassContext& pass_;
  DownloadResult result_;  // this stage's failures, added to the pass's at the end
  SwapBatch swaps_;  // under the mutex
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> queue_;
  std::set<std::string> targets_;  // paths pushed since the last settle
  bool busy_ = false;              // the worker is unpacking one
  bool closing_ = false;
  std::thread worker_;  // last: starts once everything above is in place
};

enum class Fetched { Done, Failed, Stopped };

// The attempt loop for one entry: reuses a complete packed file, resumes a partial one, waits
// out pauses. `resumed` tells whether the bytes on disk were (partly) resumed.
Fetched fetchPacked(const PassContext& pass, ManifestEntry& entry, const std::string& url,
                    const TargetFile& target, bool& resumed, DownloadResult& result) {
  PatchCounters& counters = *pass.counters;
  const int folder = target.fd();
  const std::string packed = target.packed();
  resumed = false;
  for (int attempt = 0; attempt < kDownloadAttempts; ++attempt) {
    std::int64_t have = fileSize(folder, packed);
    if (have > entry.packedSize) {  // a newer file under the same name: not a prefix of this one
      pass.fileOps.remove(folder, packed);
      have = -1;
    }
    // A link or a FIFO at the name (size -1) is no partial download: the fresh start removes it.
    if (have == entry.packedSize) return Fetched::Done;  // complete from an earlier run
    std::int64_t offset = 0;
    resumed = have > 0;
    if (resumed) {
      counters.passBytes.fetch_add(have);
      offset = have;
    }
    errno = 0;
    net::TransferResult transfer = net::downloadToFile(url, folder, packed, &counters.fileBytes,
                                                       &counters.passBytes, offset, entry.packedSize,
                                                       pass.transferOptions());
    int transferErrno = errno;
    switch (transfer) {
      case net::TransferResult::Ok:
        return Fetched::Done;
      case net::TransferResult::Cancelled:
        if (pass.stopped()) return Fetched::Stopped;
        // A pause: its bytes are counted again when the next attempt resumes them.
        subtractBytes(counters.passBytes, std::max<std::int64_t>(0, fileSize(folder, packed)));
        if (!pass.waitWhilePaused || !pass.waitWhilePaused()) return Fetched::Stopped;
        continue;
      case net::TransferResult::FileError:
        counters.lastWinError.store(transferErrno);
        fail(entry, "could not write file", result, true);
        return Fetched::Failed;
      case net::TransferResult::Failed:
        break;
    }
    std::int64_t now = std::max<std::int64_t>(0, fileSize(folder, packed));
    if (outOfSpace(folder, entry.packedSize - now)) {
      counters.lastWinError.store(ENOSPC);
      fail(entry, "could not write file", result, true);
      return Fetched::Failed;
    }
    if (!resumed) {
      fail(entry, "download failed", result, false);
      return Fetched::Failed;
    }
    // A resumed transfer that failed: the part on disk may be what the server refused to
    // continue; the next attempt starts from zero.
    subtractBytes(counters.passBytes, now);
    pass.fileOps.remove(folder, packed);
  }
  fail(entry, "download failed", result, false);
  return Fetched::Failed;
}

bool hashMatches(const std::string& packed, const ManifestEntry& entry) {
  return entry.sha256.size() == 64 && net::sha256FileHex(packed) == entry.sha256;
}

// The packed file's SHA-256 against the list; a resumed copy that fails is fetched once more
// from zero. False with the entry failed otherwise.
bool checkPacked(const PassContext& pass, ManifestEntry& entry, const std::string& url, const TargetFile& target,
                 bool resumed, DownloadResult& result) {
  const int folder = target.fd();
  const std::string packed = target.packed();
  std::string hash = net::sha256FileHex(target.path + ".gz");
  if (hash.size() != 64) {
    pass.counters->lastWinError.store(errno);
    fail(entry, "could not open for verification", result, true);
    return false;
  }
  if (entry.sha256.size() == 64 && hash == entry.sha256) return true;
  subtractBytes(pass.counters->passBytes, std::max<std::int64_t>(0, fileSize(folder, packed)));
  pass.fileOps.remove(folder, packed);
  if (resumed && net::downloadToFile(url, folder, packed, &pass.counters->fileBytes, &pass.counters->passBytes, 0,
                                     entry.packedSize, pass.transferOptions()) == net::TransferResult::Ok &&
      hashMatches(target.path + ".gz", entry))
    return true;
  pass.fileOps.remove(folder, packed);
  fail(entry, "verification failed", result, false);
  return false;
}

}  // namespace

std::string packedFileUrl(const std::string& listRoot, const std::string& listPath) {
  return listRoot + "/files/" + base::encodeUrlPath(listPath) + ".gz";
}

UnpackResult unpackFile(int folder, const std::string& gzipName, const std::string& outputName, std::int64_t maxSize,
                        unsigned mode, int& error) {
  error = 0;
  // Made anew: a link planted at the output name is removed, never written through.
  base::UniqueFd out;
  if (::unlinkat(folder, outputName.c_str(), 0) == 0 || errno == ENOENT)
    out.reset(base::files::openRegularFile(folder, outputName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode));
  if (!out.valid()) {
    error = errno;
    return UnpackResult::Failed;
  }
  base::UniqueFd packed{base::files::openRegularFile(folder, gzipName, O_RDONLY | O_NOFOLLOW)};
  gzFile in = packed.valid() ? gzdopen(packed.get(), "rb") : nullptr;
  if (!in) {
    error = errno;
    return UnpackResult::Failed;
  }
  packed.release();  // gzclose closes it
  gzbuffer(in, kReadChunk);
  std::unique_ptr<char[]> buffer(new char[kReadChunk]);
  std::int64_t written = 0;
  UnpackResult result = UnpackResult::Ok;
  while (result == UnpackResult::Ok && !gzeof(in)) {
    int n = gzread(in, buffer.get(), kReadChunk);
    if (n < 0 || (n == 0 && !gzeof(in))) {
      result = UnpackResult::Failed;  // corrupt data
    } else if (written + n > maxSize) {
      result = UnpackResult::TooLong;  // nothing past the listed size is written
    } else if (!base::files::writeAll(out.get(), buffer.get(), static_cast<size_t>(n))) {
      error = errno;
      result = UnpackResult::Failed;  // disk full, read-only, quota
    } else {
      written += n;
    }
  }
  // A stream cut short reports its error only through gzclose.
  if (gzclose(in) != Z_OK && result == UnpackResult::Ok) result = UnpackResult::Failed;
  if (result != UnpackResult::Ok) return result;
  // Writing back starts now, while the next files download: the flush before the rename then
  // finds little left to do.
  ::sync_file_range(out.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  if (!out.close()) {
    error = errno;
    return UnpackResult::Failed;
  }
  return UnpackResult::Ok;
}

bool downloadFiles(const PassContext& pass, const std::string& listRoot, std::vector<ManifestEntry>& list,
                   std::int32_t markedCount, std::int64_t markedBytes, DownloadResult& result) {
  PatchCounters& counters = *pass.counters;
  counters.fileIndex.store(0);
  counters.fileCount.store(markedCount);
  counters.earlierBytes.fetch_add(counters.passBytes.load());
  counters.passBytes.store(0);
  counters.passTotal.store(markedBytes);
  result = DownloadResult{};
  if (pass.publishDownloading) pass.publishDownloading();
  FolderSync folderSync(pass.gameFolder);  // synced when the pass ends, after the last swap
  FolderHandles folders(pass.gameFolder);
  UnpackStage unpacker(pass, folderSync);

  for (ManifestEntry& entry : list) {
    if (pass.stopped()) {
      unpacker.end(false, &result);
      return false;
    }
    entry.failed = false;
    entry.reason.clear();
    if (!entry.needsDownload) continue;
    counters.fileBytes.store(0);
    counters.fileTotal.store(entry.packedSize);
    if (pass.setCurrentFile) pass.setCurrentFile(entry.path);

    std::string url = packedFileUrl(listRoot, entry.path);
    TargetFile target;
    target.path = localPath(pass.gameFolder, entry.path);
    if (entry.packedSize <= 0) {  // no gzip file is empty: the list cannot be right
      fail(entry, "download failed", result, false);
      continue;
    }
    unpacker.settleIfHeld(target.path);
    // The folders on the way are walked from the game folder: a link planted in place of one
    // (or a file) fails this entry (ELOOP, ENOTDIR) instead of being written through.
    std::string relative = target.path.substr(pass.gameFolder.size() + 1);
    std::size_t cut = relative.rfind('/');
    target.name = cut == std::string::npos ? relative : relative.substr(cut + 1);
    int walkError = 0;
    target.folder = folders.open(cut == std::string::npos ? "" : relative.substr(0, cut), true, walkError);
    if (!target.folder) {
      counters.lastWinError.store(walkError);
      fail(entry, "could not write file", result, true);
      continue;
    }
    bool resumed = false;
    Fetched fetched = fetchPacked(pass, entry, url, target, resumed, result);
    if (fetched == Fetched::Stopped) {
      unpacker.end(false, &result);
      return false;
    }
    if (fetched == Fetched::Failed) continue;  // the packed file stays for a later resume
    if (!checkPacked(pass, entry, url, target, resumed, result)) continue;
    unpacker.push(entry, std::move(target));
  }
  unpacker.end(true, &result);
  return true;
}

}  // namespace varnok::patcher
