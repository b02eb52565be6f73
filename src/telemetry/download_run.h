// Follows the patch session's states to find where a download run begins and ends: it opens at
// the first "downloading" or "paused", notes any pause, and closes at the next "ready" or
// "error". A run that received no bytes reports nothing. UI thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "patcher/patch_session.h"
#include "telemetry/usage_documents.h"

namespace varnok::telemetry {

class DownloadRun {
 public:
  // One state change of the session; the result when it closed a run that received bytes.
  std::optional<DownloadResult> observe(const patcher::PatchSnapshot& snapshot, std::int32_t lastError,
                                        std::int64_t nowMs);

 private:
  bool open_ = false;
  bool resumed_ = false;
  std::int64_t startMs_ = 0;
};

}  // namespace varnok::telemetry
