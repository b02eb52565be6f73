// Facts about the user's session that the operating system answers: folders, identity, locale.
#pragma once

#include <string>

namespace varnok::platform {

// Folders as the desktop defines them; a folder that cannot be resolved is empty.
struct SystemFolders {
  std::string exePath;     // the running executable
  std::string home;        // the user's home folder
  std::string dataHome;    // where applications keep per-user data
  std::string configHome;  // where per-user configuration lives (autostart entries)
  std::string desktopDir;  // the user's desktop folder
};

class System {
 public:
  virtual ~System() = default;
  virtual SystemFolders folders() const = 0;
  // A stable identifier of this machine; empty when none can be read.
  virtual std::string machineId() const = 0;
  virtual unsigned userId() const = 0;
  // The user's UI locale as the environment names it ("pt_BR.UTF-8", "de_DE", "C", ...).
  virtual std::string uiLocale() const = 0;
};

}  // namespace varnok::platform
