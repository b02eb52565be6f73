#include "install/launcher_copy.h"

#include <unistd.h>

#include "base/files.h"

namespace varnok::install {

bool copyLauncher(const std::string& source, const std::string& target) {
  if (target.empty()) return false;
  // A fixed name beside the target: a copy torn by a crash is replaced by the next attempt, and
  // a link planted at the name is never written through.
  const std::string temp = target + ".tmp";
  ::unlink(temp.c_str());
  if (base::files::copyFileSynced(source, temp, 0755) != 0) return false;
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  base::files::syncFolder(base::files::parentOf(target));
  return true;
}

}  // namespace varnok::install
