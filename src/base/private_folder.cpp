#include "base/private_folder.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace varnok::base::files {
namespace {

// Only the user's own folders and files are changed, never through a link.
void tighten(const char* path, const struct stat& st) {
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) == 0) return;
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return;
  ::fchmodat(AT_FDCWD, path, st.st_mode & 07700, 0);
}

int tightenEntry(const char* path, const struct stat* st, int type, struct FTW*) {
  if (type == FTW_F || type == FTW_D || type == FTW_DP) tighten(path, *st);
  return 0;  // an entry that cannot be changed does not stop the walk
}

}  // namespace

bool ensurePrivateFolder(const std::string& folder) {
  if (folder.empty()) return false;
  for (size_t cut = folder.find('/', 1);; cut = folder.find('/', cut + 1)) {
    std::string level = folder.substr(0, cut);
    if (!level.empty() && ::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (cut == std::string::npos) break;
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) tighten(folder.c_str(), st);
  return S_ISDIR(st.st_mode) || (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

void makeTreePrivate(const std::string& folder) {
  // FTW_PHYS: links are reported as links and not followed. 16 descriptors at most.
  ::nftw(folder.c_str(), &tightenEntry, 16, FTW_PHYS | FTW_DEPTH);
}

}  // namespace varnok::base::files
