#include "patcher/patch_cache.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "patcher/patch_session.h"

namespace varnok::patcher {

namespace fs = std::filesystem;

int removePackedFiles(const std::string& gameFolder) {
  int removed = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(gameFolder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::error_code statError;
    if (!entry.is_regular_file(statError) || entry.is_symlink(statError)) continue;
    std::string name = entry.path().filename().string();
    if (!name.ends_with(".gz") && !name.ends_with(".delta")) continue;
    if (::unlink(entry.path().c_str()) == 0) removed += 1;  // a file that cannot go is not counted
  }
  return removed;
}

std::optional<int> clearCache(const std::string& gameFolder, const PatchSession& session) {
  // nullopt sets this refusal apart from 0, a run that removed nothing.
  if (session.isRunning()) return std::nullopt;
  return removePackedFiles(gameFolder);
}

}  // namespace varnok::patcher
