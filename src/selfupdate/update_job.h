// The self-update's own job: downloads the offered launcher, checks it against the signed
// checksum and size, swaps it in and starts it. A failure ends with the splash showing why for a
// few seconds. Runs on a worker; touches nothing of the UI thread but the splash state.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/workers.h"
#include "net/transfer.h"
#include "patcher/patch_session.h"
#include "platform/processes.h"
#include "selfupdate/launcher_swap.h"
#include "selfupdate/splash_state.h"

namespace varnok::selfupdate {

// How long the splash shows a failure: without a system error, and with one.
inline constexpr int kFailureShownMs = 2500;
inline constexpr int kFailureWithErrorShownMs = 4000;

// How long the new launcher may take to download, from the first connection to the last byte:
// a minute to get going, plus its signed size at 32 KiB/s (a slow mobile link; a 3 MiB launcher
// gets about two and a half minutes), or ten minutes when the offer names no size. A download
// that is still running then fails ("download"), and the current launcher carries on as after
// any failed download.
struct DownloadDeadline {
  std::int64_t allowanceMs = 60'000;
  std::int64_t floorBytesPerSecond = 32 * 1024;
  std::int64_t withoutSizeMs = 600'000;
  std::int64_t forSize(std::int64_t signedSize) const {
    return signedSize > 0 ? allowanceMs + signedSize * 1000 / floorBytesPerSecond : withoutSizeMs;
  }
};

struct UpdateJob {
  patcher::LauncherOffer offer;
  std::string exePath;
  std::string exeDir;
  std::string defaultRoot;  // the patch root when the offer names none
  std::function<platform::StartResult(const platform::StartRequest&)> start;
  bool simpleMode = false;  // the new launcher starts with "-simple" too
  // Ends this process once the new launcher runs (returns only in tests).
  std::function<void()> exitNow;
  // Waits `ms`, or less when the job is cancelled (the launcher exits).
  std::function<void(int ms, const base::CancelToken& cancel)> wait;
  std::function<std::int64_t()> tickMs;     // the monotonic clock of the backup's spare name
  FirstShowWatch firstShow;                 // the started launcher, until it has shown itself
  net::TransferTimings timings = net::transferTimings();
  DownloadDeadline deadline{};
};

// root (the offer's, else defaultRoot) + "/latest_kaldor.exe?v=" + build.
std::string launcherAddress(const patcher::LauncherOffer& offer, const std::string& defaultRoot);

// Runs the update. nullopt when the new launcher was started and showed itself (and exitNow
// was called), or when this launcher is exiting meanwhile. After a failure the download is gone,
// `state` holds the failure and the wait has passed. A skip (state.skipped) stops the download
// and ends the same way, at once and without a failure shown; once the new launcher is being
// swapped in, the swap goes on.
std::optional<StepFailure> runUpdate(const UpdateJob& job, SplashState& state, const base::CancelToken& cancel);

// Sleeps in short slices until `ms` passed or `cancel` is set.
void waitUnlessCancelled(int ms, const base::CancelToken& cancel);

}  // namespace varnok::selfupdate
