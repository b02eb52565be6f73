#include "telemetry/telemetry_module.h"

#include "base/files.h"
#include "base/product.h"
#include "core/ui_events.h"
#include "telemetry/os_text.h"

namespace varnok::telemetry {

TelemetryModule::TelemetryModule(TelemetryServices services)
    : services_(std::move(services)), sender_(services_.workers, services_.siteHost) {
  if (services_.os.empty()) services_.os = osText();
  if (!services_.monotonicMs) services_.monotonicMs = [] { return base::files::monotonicMs(); };
  services_.registry.timer("telemetry.ping", kUsagePingMs, [this] { recordEvent("ping"); });
}

void TelemetryModule::recordEvent(const std::string& name) {
  if (!allowed()) return;
  if (name == "boot") bootSent_ = true;
  const core::Settings& settings = services_.settings.get();
  UsageEventFacts facts;
  facts.installId = settings.installId;
  facts.event = name;
  facts.gameVersion = services_.gameVersion ? services_.gameVersion() : 0;
  facts.os = services_.os;
  facts.account = settings.user;
  facts.language = settings.language;
  facts.beta = (services_.channel ? services_.channel() : settings.channel) == "beta";
  if (services_.runningClients) facts.clients = services_.runningClients();
  sender_.post(base::product::kApiHeartbeat, usageEventDocument(facts));
}

void TelemetryModule::recordDownloadResult(const DownloadResult& result) {
  const std::string& installId = services_.settings.get().installId;
  if (!allowed() || installId.empty()) return;
  sender_.post(base::product::kApiDownload, downloadResultDocument(installId, result));
}

void TelemetryModule::onPageBooted() {
  if (pageBooted_) return;
  pageBooted_ = true;
  recordEvent("boot");
}

void TelemetryModule::onConsentChanged() {
  if (pageBooted_ && !bootSent_) recordEvent("boot");
}

void TelemetryModule::onPatchState(const patcher::PatchSnapshot& snapshot, std::int32_t lastError) {
  // The run is followed without asking for consent, which is checked only when a result is
  // recorded; a run begun before the consent and ended after it is reported with its full
  // duration.
  if (auto result = downloadRun_.observe(snapshot, lastError, services_.monotonicMs())) recordDownloadResult(*result);
}

bool TelemetryModule::finishReports(std::chrono::milliseconds grace) { return sender_.finish(grace); }

}  // namespace varnok::telemetry
