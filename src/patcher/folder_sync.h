// The folders of the files a pass swapped in, and their parents up to the game folder (a new
// folder must be recorded in its parent), made durable once when the pass ends: by one syncfs
// of the game folder's file system, and an fsync of each folder mounted from elsewhere.
#pragma once

#include <set>
#include <string>

namespace varnok::patcher {

class FolderSync {
 public:
  explicit FolderSync(const std::string& gameFolder) : gameFolder_(gameFolder) {}
  ~FolderSync();
  FolderSync(const FolderSync&) = delete;
  FolderSync& operator=(const FolderSync&) = delete;

  void add(const std::string& filePath);

 private:
  std::string gameFolder_;
  std::set<std::string> folders_;
};

}  // namespace varnok::patcher
