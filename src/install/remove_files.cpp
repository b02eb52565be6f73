#include "install/remove_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/product.h"
#include "base/unique_fd.h"
#include "patcher/file_list.h"

namespace varnok::install {
namespace {

// Leftovers of the launcher's self-updates, beside the fixed files of the install.
constexpr const char* kFixedFiles[] = {base::product::kInstalledVersionFile, base::product::kUninstallInfo,
                                       base::product::kInstallMarker,        base::product::kIncompleteMarker,
                                       "/old_kaldor.bak",                    "/latest_launcher.download"};
constexpr char kSetAsideLauncherPrefix[] = "old_launcher";
constexpr char kSetAsideLauncherSuffix[] = ".bak";

// The components of a list path, "\" read as "/" as the patcher does when it writes the file;
// empty and "." components dropped.
std::vector<std::string> componentsOf(const std::string& listPath) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : listPath + "/") {
    if (c != '/' && c != '\\') {
      part += c;
      continue;
    }
    if (!part.empty() && part != ".") parts.push_back(part);
    part.clear();
  }
  return parts;
}

bool isFolderEntry(int folderFd, const std::string& name) {
  struct stat st {};
  return ::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Deletes `name` in the open folder when it is there (a link as a link). A refusal for want of
// permission makes the folder writable for the user and tries once more. False when it stays.
bool deleteEntry(int folderFd, const std::string& name) {
  if (::unlinkat(folderFd, name.c_str(), 0) == 0 || errno == ENOENT) return true;
  if (errno != EACCES && errno != EPERM) return false;
  struct stat st {};
  if (::fstat(folderFd, &st) != 0 || ::fchmod(folderFd, (st.st_mode & 07777) | S_IWUSR) != 0) return false;
  return ::unlinkat(folderFd, name.c_str(), 0) == 0 || errno == ENOENT;
}

// The names in an open folder, sorted; empty when it cannot be read.
std::vector<std::string> sortedNames(int folderFd) {
  std::vector<std::string> names;
  int copy = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return names;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return names;
  }
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

InstallFileRemoval::InstallFileRemoval(const std::string& folder) : folder_(folder), handles_(folder) {}

void InstallFileRemoval::removeInstalledFiles() {
  // The record is read through the folder, so a link standing in its place is not followed.
  int error = 0;
  patcher::FolderHandles::Handle root = handles_.open("", false, error);
  if (!root) {
    if (error != ENOENT) failed_ = true;  // a folder that is gone holds nothing to delete
    return;
  }
  // The names of the product constants start with their "/".
  base::UniqueFd recordFd{base::files::openRegularFile(root->fd(), base::product::kUninstallInfo + 1,
                                                        O_RDONLY | O_NOFOLLOW)};
  std::string record = recordFd.valid() ? base::files::readAll(recordFd.get()).value_or("") : "";
  for (std::size_t start = 0; start < record.size();) {
    std::size_t end = std::min(record.find('\n', start), record.size());
    std::string line = record.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A line that is empty, absolute, holds a drive colon or climbs out with ".." (with either
    // separator) names nothing of the install.
    if (patcher::isSafeManifestPath(line)) removeListedPath(line);
  }
  for (const char* name : kFixedFiles)
    if (!deleteEntry(root->fd(), name + 1)) failed_ = true;
  removeMatching("", root->fd(), kSetAsideLauncherPrefix, kSetAsideLauncherSuffix);
}

void InstallFileRemoval::removeListedPath(const std::string& relative) {
  std::vector<std::string> parts = componentsOf(relative);
  if (parts.empty()) return;
  const std::string name = parts.back();
  parts.pop_back();
  std::string parent;
  for (const std::string& part : parts) {
    parent += parent.empty() ? part : "/" + part;
    candidateFolders_.insert(parent);
  }
  int error = 0;
  patcher::FolderHandles::Handle folder = handles_.open(parent, false, error);
  // A missing folder holds nothing to delete; a link or a file on the way is not the install's.
  if (!folder) {
    if (error != ENOENT && error != ENOTDIR && error != ELOOP) failed_ = true;
    return;
  }
  if (!deleteEntry(folder->fd(), name)) failed_ = true;
  if (!deleteEntry(folder->fd(), name + ".gz")) failed_ = true;
  if (!deleteEntry(folder->fd(), name + ".delta")) failed_ = true;
  removeMatching(parent, folder->fd(), name + ".old", "");
}

// Every entry of the folder that is not a folder itself, named `prefix`, anything, `suffix`. A
// folder is listed once: a game folder may hold thousands of listed files.
void InstallFileRemoval::removeMatching(const std::string& relativeFolder, int folderFd, const std::string& prefix,
                                        const std::string& suffix) {
  auto listed = listings_.find(relativeFolder);
  if (listed == listings_.end()) listed = listings_.emplace(relativeFolder, sortedNames(folderFd)).first;
  const std::vector<std::string>& names = listed->second;
  for (auto it = std::lower_bound(names.begin(), names.end(), prefix); it != names.end(); ++it) {
    if (!it->starts_with(prefix)) break;
    if (it->size() < prefix.size() + suffix.size() || !it->ends_with(suffix)) continue;
    if (isFolderEntry(folderFd, *it)) continue;
    if (!deleteEntry(folderFd, *it)) failed_ = true;
  }
}

void InstallFileRemoval::removeLauncher(const std::string& launcherPath, int tries, std::chrono::milliseconds pause) {
  if (launcherPath.empty()) return;
  auto cut = launcherPath.find_last_of('/');
  std::string parent = cut == std::string::npos ? "." : cut == 0 ? "/" : launcherPath.substr(0, cut);
  std::string name = cut == std::string::npos ? launcherPath : launcherPath.substr(cut + 1);
  base::UniqueFd folder{::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (!folder.valid()) {
    if (errno != ENOENT && errno != ENOTDIR) failed_ = true;
    return;
  }
  for (int attempt = 0;; ++attempt) {
    struct stat st {};
    deleteEntry(folder.get(), name);
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (attempt >= tries) break;
    std::this_thread::sleep_for(pause);
  }
  failed_ = true;
}

void InstallFileRemoval::removeEmptyFolders() {
  std::vector<std::string> longestFirst(candidateFolders_.begin(), candidateFolders_.end());
  std::stable_sort(longestFirst.begin(), longestFirst.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& relative : longestFirst) {
    auto cut = relative.find_last_of('/');
    int error = 0;
    patcher::FolderHandles::Handle parent =
        handles_.open(cut == std::string::npos ? "" : relative.substr(0, cut), false, error);
    // rmdir refuses a link (ENOTDIR) and a folder that is not empty; both stay.
    if (parent) ::unlinkat(parent->fd(), relative.substr(cut + 1).c_str(), AT_REMOVEDIR);
  }
  ::rmdir(folder_.c_str());
}

}  // namespace varnok::install
