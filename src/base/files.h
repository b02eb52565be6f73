// Small file helpers every subsystem shares.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "base/clock.h"  // nowMs, monotonicMs

namespace varnok::base::files {

// The path names an existing file (not a folder); links are followed.
bool fileExists(const std::string& path);
bool folderExists(const std::string& path);
// Creates every missing folder on the way to the file's parent. A level that exists is no error.
bool ensureFolders(const std::string& filePath);
// The parent folder of a path: cut at its last '/' (the whole path when there is none).
std::string parentOf(const std::string& path);
// Whole file into memory; nullopt when it cannot be read or is not a regular file (a FIFO, a
// device or a folder is refused at once, never waited on).
std::optional<std::string> readFile(const std::string& path);
// Opens `name` in the open folder `folder` (AT_FDCWD: `name` is a path) with `flags` (O_RDONLY,
// O_WRONLY | O_APPEND, ... and O_NOFOLLOW where a link must not be followed), only when it is a
// regular file: a FIFO, socket or device is refused (EINVAL) without waiting for its other end,
// a folder with EISDIR. With O_CREAT a new file gets `mode` through the umask. The descriptor
// (close-on-exec, blocking), or -1 with errno set.
int openRegularFile(int folder, const std::string& name, int flags, unsigned mode = 0644);
// The rest of an open file, read to its end; nullopt on a read error.
std::optional<std::string> readAll(int fd);
// Replaces `path` with `bytes` so that a crash leaves either the old or the new file, never a
// torn one: temporary file beside it, write, fsync, rename, fsync of the folder.
// The new file gets exactly `mode` (the umask does not apply).
bool writeFileAtomic(const std::string& path, const std::string& bytes, unsigned mode = 0644);
// Writes all of `size` bytes to an open descriptor, going on after short writes and EINTR.
bool writeAll(int fd, const char* data, std::size_t size);
// fsync of a folder, so that renames and new names in it survive a power cut.
bool syncFolder(const std::string& folder);
// Copies the regular file `from` to the new file `to` (created exclusively, a link at the name
// never followed) with exactly `mode`, and fsyncs it. 0, or the errno of the failure; a partial
// copy is removed.
int copyFileSynced(const std::string& from, const std::string& to, unsigned mode);

}  // namespace varnok::base::files
