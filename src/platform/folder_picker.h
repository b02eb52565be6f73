// The desktop's folder chooser, over the launcher's window.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace varnok::platform {

class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  // Shows a chooser for one folder titled `title`, modal to the main window, and returns at once.
  // It opens at `startFolder`, or at its nearest existing parent (none given: where the desktop
  // chooses). `done` runs later on the UI thread with the chosen folder's absolute path, or nullopt when
  // the player cancelled or the chooser failed. While one chooser is open a second call only
  // raises it (its `done` is dropped).
  virtual void chooseFolder(const std::string& title, const std::string& startFolder,
                            std::function<void(std::optional<std::string>)> done) = 0;
};

}  // namespace varnok::platform
