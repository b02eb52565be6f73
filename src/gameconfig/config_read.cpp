/*
 * Reads the config file whole into memory, up to a size limit, and reports failures as errno
 * values. The exists flag and the text are set only after a complete read.
 */
#include "gameconfig/config_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "base/unique_fd.h"

namespace varnok::gameconfig {

ConfigRead readConfigFile(const std::string& path) {
  ConfigRead read;
  base::UniqueFd fd(base::files::openRegularFile(AT_FDCWD, path, O_RDONLY | O_NOFOLLOW));
  if (!fd.valid()) {
    // A missing file or folder is no error: the result simply goes back without exists being set.
    if (errno != ENOENT && errno != ENOTDIR) read.error = errno;
    return read;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    read.error = errno;
    return read;
  }
  // Refuses a large file before the buffer is filled.
  if (static_cast<unsigned long long>(st.st_size) > kConfigMaxBytes) {
    read.error = EFBIG;
    return read;
  }
  // One byte more than the limit tells a file that grew since fstat.
  std::string text(kConfigMaxBytes + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    // A signal interrupted the read before any data came, so it is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      read.error = errno;
      return read;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kConfigMaxBytes) {
    read.error = EFBIG;
    return read;
  }
  text.resize(got);
  read.exists = true;
  read.text = std::move(text);
  return read;
}

}  // namespace varnok::gameconfig
