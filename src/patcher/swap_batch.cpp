#include "patcher/swap_batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "patcher/replace_file.h"

namespace varnok::patcher {
namespace {

bool fsyncFile(int folder, const std::string& name, int& error) {
  base::UniqueFd fd{::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  bool ok = fd.valid() && ::fsync(fd.get()) == 0;
  error = ok ? 0 : errno;
  return ok;
}

}  // namespace

SwapBatch::SwapBatch(const PassContext& pass, DownloadResult& result, FolderSync& folders)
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

void SwapBatch::add(ManifestEntry& entry, const TargetFile& target, std::string packed, bool inMemory) {
  pending_.push_back(Pending{&entry, target, sameDevice(target), inMemory, std::move(packed)});
  // Fetched, checked and unpacked: the player sees it counted now, not when its batch is
  // swapped in; a swap that fails takes it back.
  pass_.counters->fileIndex.fetch_add(1);
  bytes_ = addSizes(bytes_, entry.size);
  if (pending_.size() >= kMaxFiles || bytes_ >= kMaxBytes) flush();
}

void SwapBatch::flush() {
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
      recordFailure(entry, "could not unpack (disk full or folder not writable)", result_, true);
    } else if (!replaceFile(target.fd(), target.unpacked(), target.name, error, ops_)) {
      counters.lastErrno.store(error);
      counters.fileIndex.fetch_sub(1);
      if (p.inMemory) keepPackedCopy(target.fd(), target.packed(), p.packed);
      recordFailure(entry, "could not replace (system error " + std::to_string(error) + ")", result_, true);
    } else {
      folders_.add(target.path);
      if (!p.inMemory) pass_.fileOps.remove(target.fd(), target.packed());
    }
  }
  pending_.clear();
  devices_.clear();
  bytes_ = 0;
}

// A new file lies on its folder's file system: one fstat per folder and batch (the pending
// files hold their folders open, so no other folder can come by the same address meanwhile).
bool SwapBatch::sameDevice(const TargetFile& target) {
  if (!folderFd_.valid()) return false;
  auto [at, added] = devices_.emplace(target.folder.get(), 0);
  struct stat st {};
  if (added) at->second = ::fstat(target.fd(), &st) == 0 ? st.st_dev : static_cast<dev_t>(-1);
  return at->second == device_;
}

}  // namespace varnok::patcher
