/*
 * Decides whether a string goes to the desktop's URI handler or is started as a process. A URL
 * scheme is tested first; otherwise the path is made absolute and the file's type and execute
 * permission decide.
 */
#include "shell/run_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>

#include "base/files.h"
#include "base/url_path.h"

namespace varnok::shell {

bool hasUrlScheme(const std::string& text) {
  // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ); one letter alone would be a drive.
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (size_t i = 1; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // In "C:/x" the colon is at index 1, so it is a path; in "https:" it is at index 5, a scheme.
    if (c == ':') return i >= 2;
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

bool runProgram(platform::Desktop& desktop, const std::string& file, const std::vector<std::string>& args) {
  if (file.empty()) return false;
  if (hasUrlScheme(file)) return desktop.openUri(file);

  std::error_code ec;
  std::string path = std::filesystem::absolute(file, ec).lexically_normal().string();
  if (ec) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // Folders usually carry the execute bit too, so access() alone would try to start them.
  if (S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0)
    return desktop.spawn(path, args, base::files::parentOf(path)) > 0;
  return desktop.openUri("file://" + base::encodeUrlPath(path));
}

}  // namespace varnok::shell
