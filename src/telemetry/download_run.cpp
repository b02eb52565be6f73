/*
 * Turns a sequence of patch snapshots into at most one DownloadResult for each run, with open_,
 * resumed_ and startMs_ as the only memory between calls.
 */
#include "telemetry/download_run.h"

#include "patcher/patch_errors.h"

namespace varnok::telemetry {

using patcher::PatchState;

std::optional<DownloadResult> DownloadRun::observe(const patcher::PatchSnapshot& snapshot, std::int32_t lastError,
                                                   std::int64_t nowMs) {
  const PatchState state = snapshot.state;
  if (state == PatchState::Downloading || state == PatchState::Paused) {
    if (!open_) {
      open_ = true;
      resumed_ = false;
      startMs_ = nowMs;
    }
    if (state == PatchState::Paused) resumed_ = true;
    return std::nullopt;
  }
  // Other states, such as Verifying, leave an open run open. Ready or Error with no open run gives
  // nothing, so a second Ready in a row is not counted again.
  if (!open_ || (state != PatchState::Ready && state != PatchState::Error)) return std::nullopt;
  open_ = false;
  if (snapshot.runBytes <= 0) return std::nullopt;

  DownloadResult result;
  result.patchVersion = snapshot.shownVersion;
  result.bytes = snapshot.runBytes;
  result.files = snapshot.fileIndex;
  // Opened at 5000 and closed at 7500 gives 2500; a clock at or before the start gives 0 instead
  // of a negative duration.
  result.durationMs = nowMs > startMs_ ? nowMs - startMs_ : 0;
  result.resumed = resumed_;
  result.ok = state == PatchState::Ready;
  if (!result.ok) {
    // The session's titles all come from the error table; a title outside it counts as "other".
    result.stage = patcher::errorReportCode(snapshot.error.code);
    if (result.stage.empty() && !snapshot.title.empty()) result.stage = "other";
    result.errorCode = lastError;
  }
  return result;
}

}  // namespace varnok::telemetry
