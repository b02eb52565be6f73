// Where the launcher, its data, its page files and the game live.
#pragma once

#include <cstdint>
#include <string>

#include "base/system_folders.h"

namespace varnok::base::paths {

// The launcher's folders, computed once from the session's folders. No folder ends with '/'.
class Paths {
 public:
  explicit Paths(const SystemFolders& system);

  const std::string& exePath() const { return exePath_; }
  const std::string& exeDir() const { return exeDir_; }
  // Created private to the user (missing levels too, errors ignored) every time it is asked for.
  std::string dataDir() const;
  // The same folder's path without creating it, for a run that must not bring it back.
  const std::string& dataDirPath() const { return dataDir_; }
  std::string appDir() const;        // dataDir + "/app": the page files
  std::string settingsFile() const;  // dataDir + "/settings.ini"
  const std::string& defaultInstallDir() const { return defaultInstallDir_; }
  const std::string& desktopDir() const { return desktopDir_; }      // empty when unresolved
  const std::string& programsDir() const { return programsDir_; }    // empty when unresolved
  const std::string& autostartDir() const { return autostartDir_; }  // empty when unresolved

 private:
  std::string exePath_, exeDir_, dataDir_, defaultInstallDir_, desktopDir_, programsDir_, autostartDir_;
};

// exePath cut at its last '/' (the character excluded); the whole path when there is none.
std::string exeDirOf(const std::string& exePath);

// True if the folder holds, as a file (not a folder), the install marker, the game client,
// the installed-version file or the uninstall information.
bool isInstallDir(const std::string& folder);

// Bytes available to the user on the volume of the path, asking the nearest existing ancestor
// when the path does not exist; -1 when none answers or the path is empty.
std::int64_t freeSpace(const std::string& path);

}  // namespace varnok::base::paths
