/*
 * Gathers facts about the session from environment variables, the password database, /proc and
 * small text files. Nothing is cached, so each call reads its sources again. folders() builds on
 * its own results: the home folder comes first, the data and config folders fall back to paths
 * under it, and the desktop entry is looked up in the config folder. A path or machine id that
 * cannot be found comes back as an empty string.
 */
#include "platform/linux/linux_system.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "base/files.h"

namespace varnok::platform::linux_layer {
namespace {

// An unset variable and an empty one look the same to the callers.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string homeFolder() {
  std::string home = env("HOME");
  if (!home.empty()) return home;
  // The password database is asked only when HOME is unset or empty.
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

// An XDG base directory: the variable when it holds an absolute path, else the default under home.
std::string baseDir(const char* variable, const std::string& home, const char* fallback) {
  std::string v = env(variable);
  if (!v.empty() && v[0] == '/') return v;
  return home.empty() ? std::string() : home + fallback;
}

std::string executablePath() {
  std::vector<char> buf(260);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    // readlink cuts a long path without an error and adds no terminator, so only a count below the
    // buffer size proves the path is whole. A path of 260 bytes fills the first buffer and is read
    // again with 520.
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

std::string readUserDir(const std::string& userDirsFile, const std::string& key, const std::string& home) {
  auto text = base::files::readFile(userDirsFile);
  if (!text) return {};
  size_t pos = 0;
  while (pos < text->size()) {
    size_t end = text->find('\n', pos);
    if (end == std::string::npos) end = text->size();
    std::string line = text->substr(pos, end - pos);
    pos = end + 1;
    // The '=' is part of the match, so a longer key with the same beginning is passed over. The
    // first matching line decides, even when its value turns out unusable.
    if (line.rfind(key + "=", 0) != 0) continue;
    std::string value = line.substr(key.size() + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // With home /home/a, "$HOME/Desk/" becomes /home/a/Desk/ here and /home/a/Desk after the
    // slashes are trimmed.
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    if (value.empty() || value[0] != '/') return {};
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    return value;
  }
  return {};
}

SystemFolders LinuxSystem::folders() const {
  SystemFolders f;
  f.exePath = executablePath();
  f.home = homeFolder();
  f.dataHome = baseDir("XDG_DATA_HOME", f.home, "/.local/share");
  f.configHome = baseDir("XDG_CONFIG_HOME", f.home, "/.config");
  f.desktopDir = readUserDir(f.configHome + "/user-dirs.dirs", "XDG_DESKTOP_DIR", f.home);
  // Without an entry the desktop is ~/Desktop, as GLib and xdg-user-dirs have it, where there is one.
  if (f.desktopDir.empty() && !f.home.empty() && base::files::folderExists(f.home + "/Desktop"))
    f.desktopDir = f.home + "/Desktop";
  return f;
}

std::string LinuxSystem::machineId() const {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    if (auto id = base::files::readFile(path)) {
      std::string v = *id;
      while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
      // A file that is empty after trimming counts as missing, and the next path is tried.
      if (!v.empty()) return v;
    }
  }
  return {};
}

unsigned LinuxSystem::userId() const { return static_cast<unsigned>(::getuid()); }

std::string LinuxSystem::uiLocale() const {
  // The order in which gettext looks for the messages locale. LANGUAGE may list several; the
  // first one decides.
  std::string language = env("LANGUAGE");
  // "de:en" gives "de"; without a colon, find returns npos and the whole value is taken.
  if (!language.empty()) return language.substr(0, language.find(':'));
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string v = env(name);
    if (!v.empty()) return v;
  }
  return "C";
}

}  // namespace varnok::platform::linux_layer
