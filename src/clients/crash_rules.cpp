/*
 * Judges whether a client's end deserves a restart offer: exit code first, then uptime, then signs
 * of a session, so the marker callback runs only when nothing earlier has decided.
 */
#include "clients/crash_rules.h"

namespace varnok::clients {

namespace {

constexpr std::int64_t kMinUptimeMs = 30'000;
constexpr std::int64_t kMinResumedUptimeMs = 180'000;

}  // namespace

bool isCrashExitCode(std::uint32_t code) {
  // Both codes have 0xC as their top four bits, so they must be ruled out before the mask test
  // below, which takes 0xC0000005 as a crash.
  if (code == kExitClosed || code == kExitTerminated) return false;
  return (code >= 2 && code <= 5) || (code & 0xF0000000u) == 0xC0000000u || code == kExitBreakpoint;
}

bool offersCrashResume(const ClientEnd& end, const CrashContext& context) {
  if (!isCrashExitCode(end.exitCode)) return false;
  if (end.startMs <= 0 || end.startMs >= context.nowMs) return false;
  const std::int64_t uptime = context.nowMs - end.startMs;
  if (uptime < kMinUptimeMs) return false;
  if (end.pid == context.resumedPid && uptime < kMinResumedUptimeMs) return false;
  if (!context.othersRunning && !context.multiClientSeen)
    return context.sessionMarkerExists && context.sessionMarkerExists();
  return true;
}

}  // namespace varnok::clients
