// The desktop's services for opening things and for its view of our entries.
#pragma once

#include <string>
#include <vector>

namespace varnok::platform {

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Opens a URL or document with the desktop's default handler. True if a handler accepted it.
  virtual bool openUri(const std::string& uri) = 0;
  // Starts an executable with arguments in a working folder, detached from the launcher.
  // Returns the process id, or -1 when it could not be started.
  virtual long spawn(const std::string& executable, const std::vector<std::string>& args,
                     const std::string& workingDir) = 0;
  // Tells the desktop that these files or folders changed, so menus, desktop and file
  // managers show their current icon and entries.
  virtual void refreshEntries(const std::vector<std::string>& paths) = 0;
};

}  // namespace varnok::platform
