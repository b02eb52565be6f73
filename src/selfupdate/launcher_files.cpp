/*
 * Deletes the previous backup while picking a name, so call it only once that backup may go.
 */
#include "selfupdate/launcher_files.h"

#include <sys/stat.h>
#include <unistd.h>

namespace varnok::selfupdate {

std::string freeBackupName(const std::string& exeDir, std::int64_t tickMs) {
  const std::string usual = exeDir + kBackupFile;
  ::unlink(usual.c_str());
  struct stat st {};
  // lstat also counts a dangling symlink as taken, since link() would fail on it with EEXIST.
  if (::lstat(usual.c_str(), &st) != 0) return usual;
  return exeDir + "/old_launcher." + std::to_string(tickMs) + ".bak";
}

}  // namespace varnok::selfupdate
