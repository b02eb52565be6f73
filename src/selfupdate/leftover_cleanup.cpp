#include "selfupdate/leftover_cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "base/unique_fd.h"
#include "selfupdate/launcher_files.h"

namespace varnok::selfupdate {
namespace {

bool isBackupName(std::string_view name) {
  constexpr std::string_view prefix = "old_launcher", suffix = ".bak";
  return name.size() >= prefix.size() + suffix.size() && name.substr(0, prefix.size()) == prefix &&
         name.substr(name.size() - suffix.size()) == suffix;
}

// Removes `name` from the open folder when it is a regular file.
void removeRegularFile(int folder, const char* name) {
  struct stat st {};
  if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) ::unlinkat(folder, name, 0);
}

}  // namespace

void cleanupOldLauncherFiles(const std::string& exeDir, SetAside setAside) {
  base::UniqueFd folder{::open(exeDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (!folder.valid()) return;
  removeRegularFile(folder.get(), kOldSchemeBackupFile + 1);
  removeRegularFile(folder.get(), kDownloadFile + 1);
  if (setAside == SetAside::Keep) return;

  // The listing is read on a descriptor of its own; fdopendir takes it over.
  base::UniqueFd listingFd{::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0)};
  DIR* listing = listingFd.valid() ? ::fdopendir(listingFd.get()) : nullptr;
  if (!listing) return;
  listingFd.release();
  while (dirent* entry = ::readdir(listing))
    if (isBackupName(entry->d_name)) removeRegularFile(folder.get(), entry->d_name);
  ::closedir(listing);
}

}  // namespace varnok::selfupdate
