/*
 * Builds the system text in steps: osText supplies the real paths and the kernel release,
 * osTextFrom picks a file and joins the parts, and prettyNameOf finds the value and has unquote
 * strip its quoting. A step that finds nothing yields an empty string, which osTextFrom replaces
 * or leaves out.
 */
#include "telemetry/os_text.h"

#include <sys/utsname.h>

#include <optional>
#include <string_view>
#include <sstream>

#include "base/files.h"

namespace varnok::telemetry {
namespace {

// os-release values follow shell quoting: double quotes allow \" \\ \$ \` escapes, single
// quotes none, and an unquoted value may escape any character.
std::string unquote(const std::string& value) {
  std::string out;
  char quote = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    // Tested before the backslash branch, because a backslash inside single quotes is plain text.
    if (quote == '\'') {
      if (c == '\'') quote = 0; else out += c;
    } else if (c == '\\' && i + 1 < value.size()) {
      const char next = value[i + 1];
      // In double quotes "a\$b" gives a$b, but "a\nb" keeps its backslash and the n is read on the
      // next turn.
      if (quote == '"' && std::string_view("\"\\$`").find(next) == std::string_view::npos) {
        out += c;
      } else {
        out += next;
        ++i;
      }
    } else if (quote == '"') {
      if (c == '"') quote = 0; else out += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string prettyNameOf(const std::string& osRelease) {
  std::istringstream lines(osRelease);
  std::string line;
  const std::string key = "PRETTY_NAME=";
  while (std::getline(lines, line)) {
    // getline removes only the newline, so CRLF endings would otherwise leave a carriage return in
    // the name.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    return unquote(line.substr(start + key.size()));
  }
  return {};
}

std::string osTextFrom(const std::vector<std::string>& osReleaseFiles, const std::string& kernelRelease) {
  std::string name;
  for (const std::string& file : osReleaseFiles) {
    const std::optional<std::string> text = base::files::readFile(file);
    if (!text) continue;
    name = prettyNameOf(*text);
    // The first readable file decides even when it has no PRETTY_NAME; the later files are then
    // not tried.
    break;
  }
  if (name.empty()) name = "Linux";
  if (!kernelRelease.empty()) name += " (" + kernelRelease + ")";
  return name;
}

std::string osText() {
  struct utsname info {};
  const std::string kernel = uname(&info) == 0 ? info.release : "";
  return osTextFrom({"/etc/os-release", "/usr/lib/os-release"}, kernel);
}

}  // namespace varnok::telemetry
