#include "selfupdate/update_job.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/clock.h"
#include "base/process_values.h"
#include "base/product.h"
#include "selfupdate/launcher_files.h"

namespace varnok::selfupdate {
namespace {

std::optional<StepFailure> downloadCheckAndSwap(const UpdateJob& job, SplashState& state,
                                                const base::CancelToken& cancel, const std::string& target) {
  net::TransferOptions options;
  options.cancel = cancel.flag();
  options.maxBytesPerSecond = base::downloadLimitBytes();  // the player's cap holds for every file download
  options.timings = job.timings;
  options.skip = &state.skipped;
  options.deadlineMs = job.deadline.forSize(job.offer.size);
  // Never longer than the signed size: a server sending more fails here, not at the checksum.
  const std::int64_t limit = job.offer.size > 0 ? job.offer.size : 0;
  if (net::downloadToFile(launcherAddress(job.offer, job.defaultRoot), target, &state.downloaded, nullptr, 0, limit,
                          options) != net::TransferResult::Ok)
    return StepFailure{"download"};
  // Exactly the signed text: an upper-case checksum is a different document.
  if (net::sha256FileHex(target) != job.offer.checksum) return StepFailure{"checksum"};
  if (cancel.cancelled() || state.skipped) return StepFailure{"download"};

  LauncherSwap swap;
  swap.exePath = job.exePath;
  swap.download = target;
  swap.backup = freeBackupName(job.exeDir, job.tickMs ? job.tickMs() : base::files::monotonicMs());
  swap.start = job.start;
  swap.simpleMode = job.simpleMode;
  swap.firstShow = job.firstShow;
  return swapAndStart(swap);
}

}  // namespace

std::string launcherAddress(const patcher::LauncherOffer& offer, const std::string& defaultRoot) {
  const std::string& root = offer.root.empty() ? defaultRoot : offer.root;
  return root + base::product::kLatestLauncherExe + "?v=" + std::to_string(offer.version);
}

std::optional<StepFailure> runUpdate(const UpdateJob& job, SplashState& state, const base::CancelToken& cancel) {
  state.total = job.offer.size > 0 ? job.offer.size : 1;
  state.downloaded = 0;
  const std::string target = job.exeDir + kDownloadFile;
  std::optional<StepFailure> failure = downloadCheckAndSwap(job, state, cancel, target);
  if (!failure) {
    // A launcher on its way out (its exit cut the watch short) ends the usual way.
    if (job.exitNow && !cancel.cancelled()) job.exitNow();
    return std::nullopt;
  }

  ::unlink(target.c_str());
  if (state.skipped) return failure;  // the player chose to go on: nothing to show
  state.detail = failureDetail(*failure);
  state.failed = true;
  const int shownMs = failure->error != 0 ? kFailureWithErrorShownMs : kFailureShownMs;
  if (job.wait)
    job.wait(shownMs, cancel);
  else
    waitUnlessCancelled(shownMs, cancel);
  return failure;
}

void waitUnlessCancelled(int ms, const base::CancelToken& cancel) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!cancel.cancelled()) {
    const auto left = end - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return;
    // Slices of at most 50 ms let a cancel end a 2500 ms wait early; the last slice is only what
    // is left.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(50)));
  }
}

}  // namespace varnok::selfupdate
