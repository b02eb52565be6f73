// Sends the client-exit report of every game client whose exit code was read, with the player's
// consent: usage data allowed, or a crash with crash reports allowed. Each report is an owned job
// on the launcher's Workers holding its own copy of the fields and the dump's path; the dump is
// read, checked and posted there, and the answer ignored. The token is never sent with it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/workers.h"
#include "core/settings_service.h"
#include "telemetry/report_sender.h"

namespace varnok::telemetry {

struct ClientExitServices {
  const core::SettingsService& settings;  // usageData, sendCrashReports, installId, gamePath
  base::Workers& workers;
  std::string siteHost;  // may carry ":port"
  // The game version the usage reports carry.
  std::function<std::int32_t()> gameVersion;
  // Milliseconds since 1970; the system clock when left empty.
  std::function<std::int64_t()> nowMs{};
};

class ClientExitReporter {
 public:
  explicit ClientExitReporter(ClientExitServices services);

  // The clients' recordClientExit hook. UI thread. False when nothing was sent (no consent, no
  // install id, or no job could start).
  bool reportClientExit(std::uint32_t exitCode, std::int64_t startMs);
  // Waits until no report is in flight or `grace` has passed; true when none is left. UI thread,
  // before Workers::stopAll cancels what is left.
  bool finish(std::chrono::milliseconds grace);

 private:
  ClientExitServices services_;
  ReportSender sender_;
};

}  // namespace varnok::telemetry
