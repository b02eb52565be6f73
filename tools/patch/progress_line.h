// What varnok-patch shows while a run goes: the download speed, smoothed the way the launcher
// window does it, and one line of progress.
#pragma once

#include <cstdint>
#include <string>

#include "patcher/patch_session.h"

namespace varnok::patchtool {

class SpeedMeter {
 public:
  // Takes the pass's byte count at `nowMs` (monotonic) and returns the smoothed bytes per
  // second. A new pass starting again at 0 counts as no progress, not as negative speed.
  double update(std::int64_t passBytes, std::int64_t nowMs);
  double speed() const { return speed_; }

 private:
  std::int64_t previousBytes_ = 0;
  std::int64_t previousTick_ = 0;
  double speed_ = 0;
};

// The tool's word for a state: "checking", "verifying", "downloading", "paused", "error", "ready"
// ("checking" also for Idle).
const char* stateWord(patcher::PatchState state);

// "512 B", "1.5 KiB", "3.2 MiB", "1.1 GiB".
std::string formatBytes(std::int64_t bytes);
// "0:07", "12:34", "1:02:03".
std::string formatDuration(std::int64_t seconds);

// "verifying  42%  file 3/10  data/a.pak" or, while downloading,
// "downloading  42%  file 3/10  1.2 MiB / 3.0 MiB  850.0 KiB/s  0:03 left". `bar` puts a
// 24-cell bar after the state.
std::string progressLine(const patcher::PatchSnapshot& snapshot, double speedBps, bool bar);

}  // namespace varnok::patchtool
