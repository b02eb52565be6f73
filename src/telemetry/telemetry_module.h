// Usage reports with the player's consent: the events "boot", "play" and "ping" to
// "/api/launcher/heartbeat" and the result of every download run to "/api/launcher/download".
// Nothing at all is sent unless the consent setting is 1, and no report ever carries a password,
// the session token or the hero claim. The five-minute ping runs on timer 6. UI thread only; the
// posts run on Workers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "base/workers.h"
#include "core/module_registry.h"
#include "core/settings_service.h"
#include "patcher/patch_session.h"
#include "telemetry/download_run.h"
#include "telemetry/report_sender.h"
#include "telemetry/usage_documents.h"

namespace varnok::telemetry {

struct TelemetryServices {
  core::ModuleRegistry& registry;
  const core::SettingsService& settings;
  base::Workers& workers;
  std::string siteHost;  // may carry ":port"
  // Open game clients (the clients module's tracker).
  std::function<int()> runningClients{};
  // The shown game version, else the installed one (PatchControl::installedGameVersion).
  std::function<int()> gameVersion{};
  // The channel this run patches from ("stable" or "beta"); the setting when empty.
  std::function<std::string()> channel{};
  // Milliseconds of a monotonic clock (base::files::monotonicMs when empty).
  std::function<std::int64_t()> monotonicMs{};
  // The operating-system text (osText() when empty).
  std::string os{};
};

// A usage ping every five minutes (with the player's consent).
inline constexpr int kUsagePingMs = 300'000;

class TelemetryModule {
 public:
  explicit TelemetryModule(TelemetryServices services);
  TelemetryModule(const TelemetryModule&) = delete;
  TelemetryModule& operator=(const TelemetryModule&) = delete;

  // "boot", "play" or "ping": posted when the player allowed usage data.
  void recordEvent(const std::string& name);
  // Posted when usage data is allowed and the install has an id.
  void recordDownloadResult(const DownloadResult& result);

  // The first "uiReady" of the run: the "boot" event, or later, once consent is given.
  void onPageBooted();
  // The consent setting may have changed ("usageConsent", "applySettings"): a consent given after
  // the page booted sends the "boot" event this run has not sent yet.
  void onConsentChanged();
  // Every state change of the patch session: the end of a download run is reported.
  void onPatchState(const patcher::PatchSnapshot& snapshot, std::int32_t lastError);

  // At exit, before Workers::stopAll: reports in flight get up to `grace` to end. True when none
  // is left.
  bool finishReports(std::chrono::milliseconds grace = std::chrono::seconds(2));

 private:
  bool allowed() const { return services_.settings.get().usageData == 1; }

  TelemetryServices services_;
  ReportSender sender_;
  DownloadRun downloadRun_;
  bool pageBooted_ = false;
  bool bootSent_ = false;
};

}  // namespace varnok::telemetry
