#include "feeds/feeds_module.h"

#include "core/ui_events.h"

namespace varnok::feeds {

FeedsModule::FeedsModule(FeedsServices services) : services_(std::move(services)) {
  services_.registry.on<core::events::Feed>([this](core::events::Feed& feed) { onFeed(feed); });
  services_.registry.timer("feeds.pass", kFeedPassMs, [this] { startFeedPass(); });
}

bool FeedsModule::startFeedPass() {
  bool idle = false;
  if (!passRunning_->compare_exchange_strong(idle, true)) return false;  // dropped, not queued
  const FeedSources sources = services_.sources;
  const std::string language = feedLanguage(services_.settings.get().language);
  platform::EventLoop* loop = &services_.loop;
  auto running = passRunning_;
  auto mask = fetchedMask_;
  const bool started = services_.workers.start([=](const base::CancelToken& cancel) {
    runFeedPass(
        sources, language, *mask,
        [loop](int index, std::string body) {
          core::events::Feed feed;
          feed.index = index;
          feed.body = std::move(body);
          loop->post(core::events::message(std::move(feed)));
        },
        cancel);
    running->store(false);
  });
  if (!started) passRunning_->store(false);
  return started;
}

void FeedsModule::onFeed(const core::events::Feed& feed) {
  const core::Settings& settings = services_.settings.get();
  FeedContext context;
  context.notifyEvents = settings.notifyEvents;
  context.embeddingAvailable = services_.embeddingAvailable && services_.embeddingAvailable();
  context.markers = {settings.lastMaintenance, settings.lastNews, settings.lastSeason, settings.lastTip};
  const FeedEffects effects = readFeed(feed.index, feed.body, context);

  for (const PageCall& call : effects.calls) {
    if (call.raw)
      services_.page.callRaw(call.name, call.rawText);
    else
      services_.page.call(call.name, call.value);
  }
  if (effects.markersChanged) {
    services_.settings.change([&](core::Settings& s) {
      s.lastMaintenance = effects.markers.lastMaintenance;
      s.lastNews = effects.markers.lastNews;
      s.lastSeason = effects.markers.lastSeason;
      s.lastTip = effects.markers.lastTip;
    });
  }
  for (const Balloon& balloon : effects.balloons)
    if (services_.balloon) services_.balloon(balloon.title, balloon.text);
  if (effects.maintenance) followMaintenance(*effects.maintenance);
  if (effects.refreshAccount && services_.refreshAccount) services_.refreshAccount();
}

void FeedsModule::showMaintenance(const std::string& message) {
  inMaintenance_ = true;
  services_.page.call("setStatus", {{"state", "maintenance"}, {"message", message}});
}

void FeedsModule::followMaintenance(const MaintenanceReport& report) {
  // Without an idle callback, no run is assumed.
  const bool running = services_.patch.idle && !services_.patch.idle();
  if (report.on) {
    if (running) {
      // The run goes on; its end shows the maintenance status.
      maintenancePending_ = true;
      pendingMaintenanceMessage_ = report.message;
    } else {
      showMaintenance(report.message);
    }
    return;
  }
  // An "off" report matters only after maintenance was shown; otherwise each ordinary pass would
  // start another update.
  if (!inMaintenance_) return;  // a pending maintenance stays pending
  inMaintenance_ = false;
  maintenancePending_ = false;
  // A run under way keeps its own status, and no second update is started beside it.
  if (running) return;
  services_.page.call("setStatus", {{"state", "checking"}});
  if (services_.patch.startUpdate) services_.patch.startUpdate();
}

void FeedsModule::showPendingMaintenance() {
  if (!maintenancePending_) return;
  maintenancePending_ = false;
  showMaintenance(pendingMaintenanceMessage_);
}

}  // namespace varnok::feeds
