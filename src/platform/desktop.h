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
  // Marks a desktop entry file as one the user trusts (GIO's "metadata::trusted"), so that a
  // desktop that asks before running a launcher on the desktop does not ask. False when the
  // desktop keeps no such mark; nothing else changes then.
  virtual bool markTrusted(const std::string& entryFile) = 0;
  // The launcher's icon as PNG bytes (256 x 256); empty when it cannot be drawn.
  virtual std::string appIconPng() = 0;
};

}  // namespace varnok::platform
