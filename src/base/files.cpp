#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/unique_fd.h"

namespace varnok::base::files {

bool fileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool folderExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string parentOf(const std::string& path) {
  auto cut = path.find_last_of('/');
  if (cut == std::string::npos) return path;
  if (cut == 0) return "/";
  return path.substr(0, cut);
}

bool ensureFolders(const std::string& filePath) {
  auto cut = filePath.find_last_of('/');
  if (cut == std::string::npos || cut == 0) return true;
  std::string folder = filePath.substr(0, cut);
  if (folderExists(folder)) return true;
  // Level by level from the top; an existing level is no error.
  for (size_t pos = 1; pos <= folder.size(); ++pos) {
    if (pos != folder.size() && folder[pos] != '/') continue;
    std::string level = folder.substr(0, pos);
    if (::mkdir(level.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return folderExists(folder);
}

int openRegularFile(int folder, const std::string& name, int flags, unsigned mode) {
  // Non-blocking until it is known to be a file: opening a FIFO otherwise waits for its other end.
  int fd = ::openat(folder, name.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = error;
    return -1;
  }
  if ((flags & O_NONBLOCK) == 0) {
    int now = ::fcntl(fd, F_GETFL);
    if (now >= 0) ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
  }
  return fd;
}

std::optional<std::string> readAll(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

std::optional<std::string> readFile(const std::string& path) {
  UniqueFd fd{openRegularFile(AT_FDCWD, path, O_RDONLY)};
  if (!fd.valid()) return std::nullopt;
  return readAll(fd.get());
}

bool syncFolder(const std::string& folder) {
  UniqueFd fd{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  return fd.valid() && ::fsync(fd.get()) == 0;
}

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool writeFileAtomic(const std::string& path, const std::string& bytes, unsigned mode) {
  if (path.empty() || !ensureFolders(path)) return false;
  // One fixed temporary name per target: a copy left by a crash mid-write is removed by the next
  // save instead of piling up. Writers of the same file are serialised by their owner. The copy
  // is always made anew, so a link or FIFO planted at its name is never written through.
  std::string tmp = path + ".tmp";
  ::unlink(tmp.c_str());
  UniqueFd fd{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (!fd.valid()) return false;
  bool ok = ::fchmod(fd.get(), static_cast<mode_t>(mode)) == 0 && writeAll(fd.get(), bytes.data(), bytes.size()) &&
            ::fsync(fd.get()) == 0;
  ok = fd.close() && ok;
  if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  syncFolder(parentOf(path));
  return true;
}

int copyFileSynced(const std::string& from, const std::string& to, unsigned mode) {
  UniqueFd in{openRegularFile(AT_FDCWD, from, O_RDONLY)};
  if (!in.valid()) return errno;
  UniqueFd out{::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (!out.valid()) return errno;
  int error = ::fchmod(out.get(), mode) == 0 ? 0 : errno;
  std::vector<char> buffer(1 << 20);
  while (!error) {
    ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;
    if (!writeAll(out.get(), buffer.data(), static_cast<std::size_t>(got))) error = errno;
  }
  if (!error && ::fsync(out.get()) != 0) error = errno;
  if (!out.close() && !error) error = errno;
  if (error) ::unlink(to.c_str());
  return error;
}

}  // namespace varnok::base::files
