#include "core/autostart.h"

#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "core/desktop_entry.h"

namespace varnok::core {

std::string autostartFile(const base::paths::Paths& paths) {
  return paths.autostartDir().empty() ? std::string() : paths.autostartDir() + "/VarnokLauncher.desktop";
}

std::string autostartEntryText(const std::string& exePath) {
  DesktopEntry entry;
  entry.name = "Varnok Launcher";
  entry.exec = {exePath, "-tray"};
  entry.quoteProgram = true;
  entry.extraKeys = {{"X-GNOME-Autostart-enabled", "true"}};
  return renderDesktopEntry(entry);
}

bool applyAutostart(const base::paths::Paths& paths, bool enabled) {
  std::string file = autostartFile(paths);
  if (!enabled) return file.empty() || ::unlink(file.c_str()) == 0 || errno == ENOENT;
  std::string text = autostartEntryText(paths.exePath());
  return !file.empty() && !text.empty() && base::files::writeFileAtomic(file, text, 0644);
}

}  // namespace varnok::core
