#include "patcher/set_aside_index.h"

#include <dirent.h>

#include "base/files.h"

namespace varnok::patcher {

bool SetAsideIndex::mayExist(const std::string& path) {
  std::string folder = base::files::parentOf(path);
  if (listed_.insert(folder).second) list(folder);
  return present_.count(path) > 0;
}

bool SetAsideIndex::isSetAsideName(const std::string& path) {
  size_t dot = path.rfind(".old");
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  std::string digits = path.substr(dot + 4);
  return digits.size() <= 2 && digits.find_first_not_of("0123456789") == std::string::npos;
}

void SetAsideIndex::list(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (dirent* entry = ::readdir(dir)) {
    std::string path = folder + "/" + entry->d_name;
    if (isSetAsideName(path)) present_.insert(path);
  }
  ::closedir(dir);
}

}  // namespace varnok::patcher
