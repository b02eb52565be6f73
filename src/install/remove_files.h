// The files an install put into its folder, removed for the uninstaller: what the install record
// (unins.ini) lists, the launcher's own files, the launcher executable, then the folders they
// leave empty. Everything in the folder is reached from the folder with openat and O_NOFOLLOW,
// so a link in the folder is removed as a link and never entered: nothing outside the folder is
// deleted, whatever the list says.
#pragma once

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "patcher/folder_handles.h"

namespace varnok::install {

class InstallFileRemoval {
 public:
  explicit InstallFileRemoval(const std::string& folder);

  // Every safe line of unins.ini (a trailing "\r" dropped): the file, its ".gz", its ".delta" and every
  // non-folder entry named like it followed by ".old"; then the fixed files of the launcher
  // (the installed version, the record, the markers, self-update leftovers).
  void removeInstalledFiles();

  // Deletes the launcher executable, trying `tries` more times `pause` apart while it is still
  // there (the launcher that started this run may still be closing).
  void removeLauncher(const std::string& launcherPath, int tries, std::chrono::milliseconds pause);

  // The folders of the listed paths, longest first, then the install folder, each only when
  // empty; a link is never removed as a folder.
  void removeEmptyFolders();

  // Some file that should go is still there.
  bool failed() const { return failed_; }

 private:
  void removeListedPath(const std::string& relative);
  void removeMatching(const std::string& relativeFolder, int folderFd, const std::string& prefix,
                      const std::string& suffix);

  std::string folder_;
  patcher::FolderHandles handles_;
  std::set<std::string> candidateFolders_;  // relative to the install folder
  std::map<std::string, std::vector<std::string>> listings_;  // sorted names by relative folder
  bool failed_ = false;
};

}  // namespace varnok::install
