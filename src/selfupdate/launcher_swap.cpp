#include "selfupdate/launcher_swap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "base/paths.h"
#include "base/unique_fd.h"

namespace varnok::selfupdate {
namespace {

// A second name for the running launcher, so that exePath never stands empty.
int setAside(const std::string& exePath, const std::string& backup) {
  if (::link(exePath.c_str(), backup.c_str()) == 0) return 0;
  const int error = errno;
  // File systems without hard links (FAT, some network and FUSE mounts) refuse with these.
  if (error != EPERM && error != EOPNOTSUPP && error != EMLINK && error != ENOSYS) return error;
  struct stat st {};
  if (::stat(exePath.c_str(), &st) != 0) return errno;
  return base::files::copyFileSynced(exePath, backup, st.st_mode & 07777);
}

// Executable for its user and readable by others, like the launcher it replaces, and on disk
// before its name takes the launcher's place.
int makeReady(const std::string& download) {
  base::UniqueFd fd{::open(download.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
  if (!fd.valid()) return errno;
  if (::fchmod(fd.get(), 0755) != 0 || ::fsync(fd.get()) != 0) return errno;
  return 0;
}

}  // namespace

std::string failureDetail(const StepFailure& failure) {
  std::string detail = "Step: " + failure.step;
  if (failure.error != 0) detail += "  \u00b7  system error " + std::to_string(failure.error);
  return detail;
}

std::optional<StepFailure> swapAndStart(const LauncherSwap& swap) {
  const std::string folder = base::paths::exeDirOf(swap.exePath);
  if (int error = setAside(swap.exePath, swap.backup)) return StepFailure{"backup", error};

  int error = makeReady(swap.download);
  if (!error && ::rename(swap.download.c_str(), swap.exePath.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(swap.backup.c_str());
    return StepFailure{"swap", error};
  }
  base::files::syncFolder(folder);

  platform::StartRequest request;
  request.program = swap.exePath;
  request.args = {"-ignoreinstances"};
  if (swap.simpleMode) request.args.push_back("-simple");
  request.workingFolder = folder;
  platform::StartResult started = swap.start ? swap.start(request) : platform::StartResult{0, ENOSYS};
  if (started.pid != 0) return std::nullopt;
  // The old launcher back under its own name, in one step.
  ::rename(swap.backup.c_str(), swap.exePath.c_str());
  base::files::syncFolder(folder);
  return StepFailure{"start", started.error != 0 ? started.error : ENOEXEC};
}

}  // namespace varnok::selfupdate
