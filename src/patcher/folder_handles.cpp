/*
 * Opens folders below the game folder one level at a time, each from its parent's descriptor, and
 * keeps the opened ones by relative path. FolderHandles::open holds the mutex for the whole walk,
 * since it reads and fills both root_ and kept_; openLevel opens or creates a single level and
 * leaves the cause of a failure in errno.
 */
#include "patcher/folder_handles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/files.h"

namespace varnok::patcher {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// openat of one level without following a link. ELOOP, not ENOTDIR, when a link stands there.
int openLevel(int parent, const std::string& name, bool create) {
  int fd = ::openat(parent, name.c_str(), kFolderFlags);
  if (fd < 0 && errno == ENOENT && create) {
    // EEXIST means someone else made the level since the first openat; the second one then opens
    // theirs, still refusing a link.
    if (::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST) return -1;
    fd = ::openat(parent, name.c_str(), kFolderFlags);
  }
  // With O_DIRECTORY beside O_NOFOLLOW, Linux reports ENOTDIR for a link as well as for a plain
  // file, so the name itself is examined to tell them apart.
  struct stat st {};
  if (fd < 0 && errno == ENOTDIR && ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode))
    errno = ELOOP;
  return fd;
}

}  // namespace

FolderHandles::Handle FolderHandles::open(const std::string& relative, bool create, int& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  error = 0;
  if (!root_) {
    if (create) base::files::ensureFolders(gameFolder_ + "/");
    int fd = ::open(gameFolder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      error = errno;
      return nullptr;
    }
    root_ = std::make_shared<const Folder>(fd);
  }
  Handle folder = root_;
  std::string walked;
  for (std::size_t pos = 0; pos <= relative.size();) {
    std::size_t end = std::min(relative.find('/', pos), relative.size());
    std::string level = relative.substr(pos, end - pos);
    pos = end + 1;
    if (level.empty() || level == ".") continue;
    if (level == "..") {
      error = EINVAL;
      return nullptr;
    }
    // The key is built from the levels actually walked, so "data//maps" and "data/./maps" share
    // the entry "data/maps".
    walked += walked.empty() ? level : "/" + level;
    if (auto kept = kept_.find(walked); kept != kept_.end()) {
      folder = kept->second;
      continue;
    }
    int fd = openLevel(folder->fd(), level, create);
    if (fd < 0) {
      error = errno;
      return nullptr;
    }
    // Clearing drops only the cache's references: a folder still held by a caller stays open.
    if (kept_.size() >= kKept) kept_.clear();
    folder = std::make_shared<const Folder>(fd);
    kept_.emplace(walked, folder);
  }
  return folder;
}

}  // namespace varnok::patcher
