#include "patcher/download_target.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "base/ascii_case.h"

namespace varnok::patcher {

unsigned modeForTarget(int folder, const std::string& name) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 0777;
  return base::endsWithNoCase(name, ".exe") ? 0755 : 0644;
}

void recordFailure(ManifestEntry& entry, const std::string& reason, DownloadResult& result, bool local) {
  entry.failed = true;
  entry.reason = reason;
  result.failures += 1;
  if (local) result.writeFailures += 1;
}

}  // namespace varnok::patcher
