#include "base/paths.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <limits>

#include "base/files.h"
#include "base/private_folder.h"
#include "base/product.h"

namespace varnok::base::paths {

std::string exeDirOf(const std::string& exePath) {
  auto cut = exePath.find_last_of('/');
  return cut == std::string::npos ? exePath : exePath.substr(0, cut);
}

Paths::Paths(const SystemFolders& system)
    : exePath_(system.exePath),
      exeDir_(exeDirOf(system.exePath)),
      dataDir_(system.dataHome.empty() ? exeDir_ + "/.launcher" : system.dataHome + "/VarnokLauncher"),
      defaultInstallDir_(system.home.empty() ? exeDir_ : system.home + "/Games/Varnok"),
      desktopDir_(system.desktopDir),
      programsDir_(system.dataHome.empty() ? std::string() : system.dataHome + "/applications"),
      autostartDir_(system.configHome.empty() ? std::string() : system.configHome + "/autostart") {}

std::string Paths::dataDir() const {
  // Private to the user, with every level created for it: it holds the settings with the sealed
  // sign-in and the web view's cookies. An error is left to whoever then writes into it.
  files::ensurePrivateFolder(dataDir_);
  return dataDir_;
}

// Goes through dataDir(), so asking for this path also creates the data folder, though not "app"
// itself.
std::string Paths::appDir() const { return dataDir() + "/app"; }

std::string Paths::settingsFile() const { return dataDir() + "/settings.ini"; }

bool isInstallDir(const std::string& folder) {
  // Names are appended to the folder as they are; only the client's gets its "/" here.
  for (const std::string& name : {std::string(product::kInstallMarker), "/" + std::string(product::kClientExe),
                                  std::string(product::kInstalledVersionFile), std::string(product::kUninstallInfo)}) {
    if (files::fileExists(folder + name)) return true;
  }
  return false;
}

std::int64_t freeSpace(const std::string& path) {
  std::string probe = path;
  while (!probe.empty()) {
    struct statvfs st {};
    if (::statvfs(probe.c_str(), &st) == 0) {
      // f_bavail counts blocks open to unprivileged users, in units of f_frsize. It is widened
      // before multiplying so that the product is not formed in a narrower type.
      unsigned long long bytes = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
      constexpr auto kMax = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
      return static_cast<std::int64_t>(bytes > kMax ? kMax : bytes);
    }
    // The parent of "/" is "/" again, so the loop would not end without this. "/a/b" is tried as
    // "/a/b", "/a" and "/"; a relative "a/b" stops after "a".
    if (probe == "/") break;
    auto cut = probe.find_last_of('/');
    if (cut == std::string::npos) break;
    probe = cut == 0 ? std::string("/") : probe.substr(0, cut);
  }
  return -1;
}

}  // namespace varnok::base::paths
