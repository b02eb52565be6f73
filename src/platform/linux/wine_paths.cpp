/*
 * Turns the program path a Wine process shows into a Unix path. A Unix path passes unchanged, a
 * drive path is joined to the target of its drive link, and a relative path is joined to the
 * working folder. An empty string means there is no answer. The prefix holding the drive links is
 * read from the process's own environment block.
 */
#include "platform/linux/wine_paths.h"

#include <climits>
#include <cstdlib>
#include <memory>

#include "base/ascii_case.h"

namespace varnok::platform::linux_layer {

namespace {

bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string withSlashes(std::string_view windowsPath) {
  std::string out(windowsPath);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string realPath(const std::string& path) {
  // With a null buffer realpath allocates its result, hence the free; a missing link or target
  // gives null and so an empty string.
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

std::string joined(const std::string& folder, const std::string& rest) {
  std::string out = folder;
  if (out.empty() || out.back() != '/') out += '/';
  // Leading slashes of `rest` go, so "/mnt/c" and "/Games/V.exe" join as "/mnt/c/Games/V.exe".
  std::size_t skip = rest.find_first_not_of('/');
  if (skip != std::string::npos) out += rest.substr(skip);
  return out;
}

std::string_view environValue(std::string_view environment, std::string_view name) {
  std::size_t at = 0;
  while (at < environment.size()) {
    std::size_t end = environment.find('\0', at);
    if (end == std::string_view::npos) end = environment.size();
    std::string_view entry = environment.substr(at, end - at);
    // The '=' must follow the name directly, or "HOME" would match "HOMEPAGE=x".
    if (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=')
      return entry.substr(name.size() + 1);
    at = end + 1;
  }
  return {};
}

}  // namespace

std::string unixPathOfWineProgram(std::string_view program, const std::string& prefix, const std::string& cwd) {
  if (program.empty()) return {};
  if (program.front() == '/') return std::string(program);
  if (program.size() >= 2 && isDriveLetter(program[0]) && program[1] == ':') {
    // "C:Varnok.exe" (relative to the drive's current folder) is not a form a loader shows.
    if (program.size() < 3 || (program[2] != '\\' && program[2] != '/') || prefix.empty()) return {};
    // Drive links have lower-case names: "C:" is looked up as "dosdevices/c:".
    std::string drive = realPath(prefix + "/dosdevices/" + base::lowerAscii(program[0]) + ":");
    if (drive.empty()) return {};
    return joined(drive, withSlashes(program.substr(2)));
  }
  if (program.front() == '\\') return {};  // UNC or device path ("\\server\share", "\\?\C:\...")
  if (cwd.empty()) return {};
  return joined(cwd, withSlashes(program));
}

std::string winePrefixOf(std::string_view environment) {
  std::string_view prefix = environValue(environment, "WINEPREFIX");
  if (!prefix.empty()) return std::string(prefix);
  std::string_view home = environValue(environment, "HOME");
  if (home.empty()) return {};
  return joined(std::string(home), ".wine");
}

}  // namespace varnok::platform::linux_layer
