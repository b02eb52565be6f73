#include "patcher/file_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"

namespace varnok::patcher {
namespace {

int realRename(int folder, const std::string& from, const std::string& to) {
  return ::renameat(folder, from.c_str(), folder, to.c_str()) == 0 ? 0 : errno;
}

int realRenameNoReplace(int folder, const std::string& from, const std::string& to) {
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without RENAME_NOREPLACE: a hard link cannot replace either, and the old name
  // goes once the new one exists.
  if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return errno;
  if (::unlinkat(folder, from.c_str(), 0) != 0) {
    int error = errno;
    ::unlinkat(folder, to.c_str(), 0);
    return error;
  }
  return 0;
}

int realRemove(int folder, const std::string& name) { return ::unlinkat(folder, name.c_str(), 0) == 0 ? 0 : errno; }

int realOpenForReading(const std::string& path) {
  // Refuses FIFOs without waiting on them, so that one standing where a file should be cannot
  // hang the scan.
  int fd = base::files::openRegularFile(AT_FDCWD, path, O_RDONLY);
  return fd >= 0 ? fd : -errno;
}

}  // namespace

FileOps realFileOps() { return FileOps{realRename, realRenameNoReplace, realRemove, realOpenForReading}; }

}  // namespace varnok::patcher
