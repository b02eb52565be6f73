#include "selfupdate/launcher_swap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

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

// The old launcher back under its own name, in one step; false when nothing was there to put
// back (the new launcher took the set-aside name away just before it ended).
bool putBack(const std::string& backup, const std::string& exePath, const std::string& folder) {
  const bool back = ::rename(backup.c_str(), exePath.c_str()) == 0;
  base::files::syncFolder(folder);
  return back;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

constexpr int kFirstShowPollMs = 100;
constexpr int kEndWaitMs = 5000;  // for an ended launcher to be gone

}  // namespace

FirstShow awaitFirstShow(const std::string& backup, const FirstShowWatch& watch) {
  if (!watch.running) return FirstShow::Shown;
  auto pause = [&watch] {
    if (watch.wait) return watch.wait(kFirstShowPollMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(kFirstShowPollMs));
    return true;
  };
  for (int waited = 0;; waited += kFirstShowPollMs) {
    if (!exists(backup)) return FirstShow::Shown;
    // It may have shown itself just before it ended.
    if (!watch.running()) return exists(backup) ? FirstShow::Ended : FirstShow::Shown;
    if (waited >= watch.limitMs) break;
    if (!pause()) return FirstShow::Abandoned;
  }
  if (watch.end) watch.end();
  for (int waited = 0; watch.running() && waited < kEndWaitMs; waited += kFirstShowPollMs)
    if (!pause()) return FirstShow::Abandoned;
  return FirstShow::TimedOut;
}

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
  if (started.pid == 0) {
    putBack(swap.backup, swap.exePath, folder);
    return StepFailure{"start", started.error != 0 ? started.error : ENOEXEC};
  }
  switch (awaitFirstShow(swap.backup, swap.firstShow)) {
    case FirstShow::Shown:
    case FirstShow::Abandoned:
      return std::nullopt;
    case FirstShow::Ended:
    case FirstShow::TimedOut:
      // A new build that dies at once must not be what the player is left with.
      putBack(swap.backup, swap.exePath, folder);
      return StepFailure{"start"};
  }
  return std::nullopt;
}

}  // namespace varnok::selfupdate
