// The few file-system calls the download engine makes to put files in place, as a table of
// functions. The launcher runs on the real calls; tests swap single entries to produce failures
// Linux cannot be made to show on demand (a file that cannot be renamed, a name still held).
#pragma once

#include <functional>
#include <string>

namespace varnok::patcher {

// Every operation returns 0 on success, else the errno value. The writing ones work on names in
// one open folder (walked from the game folder by FolderHandles), so no link on the way is
// followed; a link standing at a name is itself renamed, replaced or removed.
struct FileOps {
  // renameat(2) within `folder`: moves `from` onto `to`, replacing an existing `to`.
  std::function<int(int folder, const std::string& from, const std::string& to)> rename;
  // Like rename, but fails with EEXIST when `to` exists.
  std::function<int(int folder, const std::string& from, const std::string& to)> renameNoReplace;
  // unlinkat(2) of a file in `folder`.
  std::function<int(int folder, const std::string& name)> remove;
  // Opens a regular file for reading: the descriptor, or -errno (a file another program keeps
  // from being read, as a locked file on other systems).
  std::function<int(const std::string& path)> openForReading;
};

// The real calls.
FileOps realFileOps();

}  // namespace varnok::patcher
