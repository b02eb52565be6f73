#include "patcher/folder_sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "base/files.h"
#include "base/unique_fd.h"

namespace varnok::patcher {

// An fsync of a folder costs a journal commit and a flush of the disk's cache each (several
// milliseconds on a real disk, for every one of a hundred folders); one syncfs commits the
// renames of every folder on that file system with one flush. A folder mounted from elsewhere
// gets an fsync of its own, and so does every folder when the syncfs fails.
FolderSync::~FolderSync() {
  base::UniqueFd game{::open(gameFolder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  struct stat gameStat {};
  const bool haveGame = game.valid() && ::fstat(game.get(), &gameStat) == 0;
  std::vector<const std::string*> onGameDevice;
  for (const std::string& folder : folders_) {
    struct stat st {};
    if (haveGame && ::stat(folder.c_str(), &st) == 0 && st.st_dev == gameStat.st_dev)
      onGameDevice.push_back(&folder);
    else
      base::files::syncFolder(folder);
  }
  if (onGameDevice.empty() || ::syncfs(game.get()) == 0) return;
  for (const std::string* folder : onGameDevice) base::files::syncFolder(*folder);
}

void FolderSync::add(const std::string& filePath) {
  std::string folder = base::files::parentOf(filePath);
  while (folder.size() > gameFolder_.size() && folders_.insert(folder).second) folder = base::files::parentOf(folder);
  folders_.insert(gameFolder_);
}

}  // namespace varnok::patcher
