// The client-exit report: what the launcher tells the site when a game client ends. Six text
// fields in a fixed order, and, for a crash the player allows to be reported, the crash dump.
#pragma once

#include <cstdint>

#include "net/http_client.h"

namespace varnok::telemetry {

// A crash for the report: an exception status (top four bits 0xC, so 0xC000013A and 0xCFFFFFFF
// count) or a breakpoint. Exit codes 2 to 5 do not, unlike the crash question's test.
bool isReportedCrash(std::uint32_t exitCode);

// Whole seconds from `startMs` to `nowMs` (both ms since 1970); 0 when the start is unknown (0 or
// below) or not in the past.
std::int64_t runtimeSeconds(std::int64_t startMs, std::int64_t nowMs);

struct ClientExitFacts {
  std::string installId;
  std::int32_t gameVersion = 0;
  std::uint32_t exitCode = 0;
  std::int64_t runtimeS = 0;
};

// "installId", "gameVersion", "launcherVersion", "exitCode" (signed 32-bit decimal), "runtimeS",
// "crashed", in this order.
net::FormFields clientExitFields(const ClientExitFacts& facts);

}  // namespace varnok::telemetry
