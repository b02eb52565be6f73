// The user's folders as the desktop defines them, which the launcher's own folders derive from.
#pragma once

#include <string>

namespace varnok::base {

// A folder that cannot be resolved is empty.
struct SystemFolders {
  std::string exePath;     // the running executable
  std::string home;        // the user's home folder
  std::string dataHome;    // where applications keep per-user data
  std::string configHome;  // where per-user configuration lives (autostart entries)
  std::string desktopDir;  // the user's desktop folder
};

}  // namespace varnok::base
