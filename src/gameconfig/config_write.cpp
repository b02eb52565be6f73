#include "gameconfig/config_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/files.h"
#include "base/unique_fd.h"

namespace varnok::gameconfig {

namespace {

constexpr mode_t kNewFileMode = 0644;

// `path` made anew with `bytes` and synced; 0 or the errno. Whatever stood at the name (a left
// temporary file, a link) is removed first, never written through.
int writeNewFile(const std::string& path, const std::string& bytes, mode_t mode) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
  base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return errno;
  if (::fchmod(fd.get(), mode) != 0 || !base::files::writeAll(fd.get(), bytes.data(), bytes.size()) ||
      ::fsync(fd.get()) != 0) {
    const int error = errno;
    fd.reset();
    ::unlink(path.c_str());
    return error;
  }
  if (!fd.close()) {
    const int error = errno;
    ::unlink(path.c_str());
    return error;
  }
  return 0;
}

// The whole file at `path`, a link not followed; nullopt with errno set.
std::optional<std::string> readNoFollow(const std::string& path) {
  base::UniqueFd fd(base::files::openRegularFile(AT_FDCWD, path, O_RDONLY | O_NOFOLLOW));
  if (!fd.valid()) return std::nullopt;
  return base::files::readAll(fd.get());
}

// The old file copied to ".bak" through a temporary file of its own, so that a crash never
// leaves a torn backup where a good one was.
int copyToBackup(const std::string& target, const std::string& backup, mode_t mode) {
  const std::optional<std::string> old = readNoFollow(target);
  if (!old) return errno;
  const std::string temp = backup + ".tmp";
  if (int error = writeNewFile(temp, *old, mode)) return error;
  if (::rename(temp.c_str(), backup.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return error;
  }
  return 0;
}

bool isReadOnlyForUser(const std::string& path) {
  if (::access(path.c_str(), W_OK) == 0) return false;
  // EPERM: an immutable file, which not even root may change.
  return errno == EACCES || errno == EROFS || errno == EPERM;
}

}  // namespace

WriteResult writeConfigAtomic(const std::string& target, const std::string& bytes,
                              const BeforeReadBack& beforeReadBack) {
  struct stat st {};
  const bool existed = ::lstat(target.c_str(), &st) == 0;
  if (existed && S_ISDIR(st.st_mode)) return {WriteOutcome::Write, EISDIR};
  if (existed && S_ISREG(st.st_mode) && isReadOnlyForUser(target)) return {WriteOutcome::ReadOnly, errno};

  const std::string folder = base::files::parentOf(target);
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return {WriteOutcome::Write, errno};

  const std::string temp = target + ".tmp";
  const mode_t mode = existed && S_ISREG(st.st_mode) ? (st.st_mode & 0777) : kNewFileMode;
  if (int error = writeNewFile(temp, bytes, mode)) return {WriteOutcome::Write, error};

  if (beforeReadBack) beforeReadBack(temp);
  const std::optional<std::string> back = readNoFollow(temp);
  if (!back || *back != bytes) {
    const int error = back ? EIO : errno;
    ::unlink(temp.c_str());
    return {WriteOutcome::Write, error};
  }

  if (existed) {
    if (int error = copyToBackup(target, target + ".bak", mode)) {
      ::unlink(temp.c_str());
      return {WriteOutcome::Backup, error};
    }
  }

  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return {WriteOutcome::Write, error};
  }
  base::files::syncFolder(folder);
  return {};
}

}  // namespace varnok::gameconfig
