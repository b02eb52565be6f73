// Reading "UserData/kaldor.cfg" as the game does: at most 262,144 bytes, a link at its name
// never followed.
#pragma once

#include <cstddef>
#include <string>

namespace varnok::gameconfig {

inline constexpr std::size_t kConfigMaxBytes = 262144;

struct ConfigRead {
  bool exists = false;  // false when there is no file (ENOENT, ENOTDIR), which is no error
  std::string text;
  int error = 0;  // errno of a failed read; EFBIG for a file over the limit
};

ConfigRead readConfigFile(const std::string& path);

}  // namespace varnok::gameconfig
