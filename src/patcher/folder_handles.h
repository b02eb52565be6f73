// The game folder and the folders below it, each opened from its parent with openat and
// O_NOFOLLOW | O_DIRECTORY, so that whatever the patcher creates, renames or removes through them
// stays inside the game folder: a link planted in place of a folder on the way is refused, never
// followed. The game folder itself is opened as its path says (the player may reach it through
// links of their own).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/unique_fd.h"

namespace varnok::patcher {

class FolderHandles {
 public:
  struct Folder {
    explicit Folder(int descriptor) : owner(descriptor) {}
    int fd() const { return owner.get(); }
    const base::UniqueFd owner;  // closes it when the last holder lets go
  };
  // Stays open while someone holds it, also after the cache has let it go.
  using Handle = std::shared_ptr<const Folder>;

  explicit FolderHandles(std::string gameFolder) : gameFolder_(std::move(gameFolder)) {}

  // The folder `relative` below the game folder ("data/maps"; "" is the game folder itself); with
  // `create`, missing levels (and a missing game folder) are created. Null with `error` set
  // otherwise: ELOOP for a link on the way, ENOTDIR for a file, ENOENT for a missing level.
  // Thread-safe; opened levels are kept for the next call.
  Handle open(const std::string& relative, bool create, int& error);

 private:
  // Enough for the folders a pass works in at once; past it the kept ones are let go.
  static constexpr std::size_t kKept = 64;

  std::string gameFolder_;
  std::mutex mutex_;
  Handle root_;
  std::map<std::string, Handle> kept_;  // by relative path
};

}  // namespace varnok::patcher
