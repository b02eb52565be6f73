// The game folder's files on Linux: the readers, and the operations client_files.cpp writes
// through.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/files.h"
#include "base/unique_fd.h"
#include "client_files.h"
#include "game_config.h"
#include "platform_files.h"

namespace fakeclient {
namespace {

namespace files = varnok::base::files;

std::string systemError(int code) { return "system error " + std::to_string(code) + ": " + std::strerror(code); }

// readlink adds no NUL, so the string is built from the returned length. A failure gives an empty
// string, and a target longer than 4095 bytes is cut.
std::string linkTarget(const char* link) {
  char buf[4096];
  ssize_t n = ::readlink(link, buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

namespace platform {

std::uint32_t ownPid() { return static_cast<std::uint32_t>(::getpid()); }

// The links are read at the time of the call, so a later change of the working folder would show
// up in cwd.
ProcessFacts ownProcess() { return {ownPid(), linkTarget("/proc/self/cwd"), linkTarget("/proc/self/exe")}; }

bool replaceFile(const std::string& path, const std::string& bytes, unsigned mode, std::string& error) {
  if (files::writeFileAtomic(path, bytes, mode)) return true;
  // errno has to be read before another call can change it.
  error = systemError(errno);
  return false;
}

bool appendToFile(const std::string& path, const std::string& bytes, std::string& error) {
  // O_APPEND places the write at the current end of the file, so records from earlier runs are
  // kept.
  varnok::base::UniqueFd fd{::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)};
  bool ok = fd.valid() && ::write(fd.get(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  if (!ok) error = systemError(errno);
  return ok;
}

bool removeFile(const std::string& path, std::string& error) {
  // A file that is already gone counts as removed, so cleaning up twice raises no warning.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  error = systemError(errno);
  return false;
}

// A missing file is not read-only, since it can still be created. Other failures, such as a folder
// that may not be entered, count as read-only, which makes the caller leave the file alone.
bool isReadOnly(const std::string& path) { return ::access(path.c_str(), W_OK) != 0 && errno != ENOENT; }

}  // namespace platform

std::optional<std::string> readControlFile(const std::string& path) {
  // A missing control file is an ordinary case and stays silent; only one that exists but cannot
  // be read is warned about.
  if (!files::fileExists(path)) return std::nullopt;
  auto text = files::readFile(path);
  if (!text) warn("cannot read " + path + "; using the defaults");
  return text;
}

std::optional<GameConfigSnapshot> readGameConfig(const std::string& gameFolder) {
  std::string path = gameFolder + kGameConfig;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) warn("cannot read " + path + " (" + systemError(errno) + ")");
    return std::nullopt;
  }
  // Checked before reading, so that a huge file is not loaded and a pipe cannot block the client.
  if (!S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > kGameConfigMaxBytes) {
    warn(path + " is not a regular file of at most " + std::to_string(kGameConfigMaxBytes) +
         " bytes; it is not read or rewritten");
    return std::nullopt;
  }
  auto text = files::readFile(path);
  // The size is tested again because the file may have grown since stat.
  if (!text || text->size() > kGameConfigMaxBytes) {
    warn("cannot read " + path);
    return std::nullopt;
  }
  // The mask drops the file type bits: 0100644 becomes 0644.
  return GameConfigSnapshot{*text, static_cast<unsigned>(st.st_mode & 07777)};
}

}  // namespace fakeclient
