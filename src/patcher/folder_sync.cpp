#include "patcher/folder_sync.h"

#include "base/files.h"

namespace varnok::patcher {

FolderSync::~FolderSync() {
  for (const std::string& folder : folders_) base::files::syncFolder(folder);
}

void FolderSync::add(const std::string& filePath) {
  std::string folder = base::files::parentOf(filePath);
  while (folder.size() > gameFolder_.size() && folders_.insert(folder).second) folder = base::files::parentOf(folder);
  folders_.insert(gameFolder_);
}

}  // namespace varnok::patcher
