// The launcher's feeds: a pass over the site's eleven documents on every "uiReady", every minute
// and after a language change (one pass at a time; a request while one runs is dropped), each
// document turned into page calls, balloons and "notify" markers, and the launcher's status
// following the site's maintenance, held back while a patch run is under way. UI thread only,
// except the pass itself, which runs as a background job.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/workers.h"
#include "core/module_registry.h"
#include "core/patch_control.h"
#include "core/settings_service.h"
#include "core/ui_events.h"
#include "feeds/feed_fetch.h"
#include "feeds/feed_reader.h"
#include "host/page_calls.h"
#include "platform/event_loop.h"

namespace varnok::feeds {

struct FeedsServices {
  core::ModuleRegistry& registry;
  core::SettingsService& settings;
  host::PageCalls& page;
  base::Workers& workers;
  platform::EventLoop& loop;
  core::PatchControl patch;
  FeedSources sources;
  // A tray balloon (the shell's).
  std::function<void(const std::string& title, const std::string& text)> balloon{};
  // Embedded site pages can be shown (the page host knows once the page loaded).
  std::function<bool()> embeddingAvailable{};
  // The account panel asks for a refresh (the account module fills it).
  std::function<void()> refreshAccount{};
};

// A feed pass every minute.
inline constexpr int kFeedPassMs = 60'000;

class FeedsModule {
 public:
  explicit FeedsModule(FeedsServices services);
  FeedsModule(const FeedsModule&) = delete;
  FeedsModule& operator=(const FeedsModule&) = delete;

  // A pass with the settings' language, unless one runs. False when none was started.
  bool startFeedPass();
  // A patch run ended ready or with an error: a maintenance status held back is shown now.
  void showPendingMaintenance();
  // One document of a pass.
  void onFeed(const core::events::Feed& feed);

  bool inMaintenance() const { return inMaintenance_; }
  bool maintenancePending() const { return maintenancePending_; }
  std::uint32_t fetchedMask() const { return fetchedMask_->load(); }

 private:
  void followMaintenance(const MaintenanceReport& report);
  void showMaintenance(const std::string& message);

  FeedsServices services_;
  // Shared with the pass job, which may outlive a call but never the module (Workers joins it).
  std::shared_ptr<std::atomic<bool>> passRunning_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<std::uint32_t>> fetchedMask_ = std::make_shared<std::atomic<std::uint32_t>>(0);
  bool inMaintenance_ = false;
  bool maintenancePending_ = false;
  std::string pendingMaintenanceMessage_;
};

}  // namespace varnok::feeds
