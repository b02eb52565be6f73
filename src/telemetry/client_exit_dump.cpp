/*
 * Finds the crash dump of a finished run and loads it, in two steps that may run at different
 * times. findCrashDump chooses by name, type, size and write time without opening any file;
 * readSignedDump takes the chosen path and looks at the content.
 */
#include "telemetry/client_exit_dump.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>

#include "base/files.h"
#include "base/unique_fd.h"

namespace varnok::telemetry {
namespace {

// Widens the search window. An unknown start gives a runtime of 0, and the last 120 seconds are
// then still searched.
constexpr std::int64_t kDumpSlackSeconds = 120;
constexpr char kDumpExtension[] = ".dmp";
constexpr char kMinidumpSignature[] = "MDMP";

bool endsWithDumpExtension(const char* name) {
  // sizeof counts the closing zero byte, hence the 1 taken off. A file named just ".dmp" does not
  // count, as the name must be longer than the extension.
  std::size_t length = std::strlen(name), extension = sizeof kDumpExtension - 1;
  return length > extension && std::memcmp(name + length - extension, kDumpExtension, extension) == 0;
}

std::int64_t mtimeMs(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::string dumpFolderOf(const std::string& gameFolder) { return gameFolder + "/lib/log"; }

std::optional<std::string> findCrashDump(const std::string& folder, std::int64_t nowMs, std::int64_t runtimeS) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return std::nullopt;
  // A run of 60 s is searched from 180,000 ms before nowMs.
  const std::int64_t earliestMs = nowMs - (runtimeS + kDumpSlackSeconds) * 1000;
  std::optional<std::string> newest;
  std::int64_t newestMs = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (!endsWithDumpExtension(entry->d_name)) continue;
    struct stat st {};
    // The name is resolved against the open folder, and a link is described as itself, so the
    // regular-file test below drops it.
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_size < 1 || st.st_size > kMaxDumpBytes) continue;
    const std::int64_t writtenMs = mtimeMs(st);
    if (writtenMs < earliestMs || writtenMs > nowMs) continue;
    // On equal times the entry read first stays.
    if (!newest || writtenMs > newestMs) {
      newest = folder + "/" + entry->d_name;
      newestMs = writtenMs;
    }
  }
  return newest;
}

std::optional<std::string> readSignedDump(const std::string& path) {
  base::UniqueFd fd{base::files::openRegularFile(AT_FDCWD, path, O_RDONLY | O_NOFOLLOW)};
  if (!fd.valid()) return std::nullopt;
  struct stat st {};
  // Checked again here: the client may have written on after the search.
  if (::fstat(fd.get(), &st) != 0 || st.st_size > kMaxDumpBytes) return std::nullopt;
  std::optional<std::string> bytes = base::files::readAll(fd.get());
  // The file can grow between fstat and the read, so the limit is applied to the bytes actually
  // read too.
  if (!bytes || bytes->size() > static_cast<std::size_t>(kMaxDumpBytes)) return std::nullopt;
  if (bytes->size() < 4 || bytes->compare(0, 4, kMinidumpSignature) != 0) return std::nullopt;
  return bytes;
}

}  // namespace varnok::telemetry
