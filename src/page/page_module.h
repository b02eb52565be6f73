// The launcher page: loaded into the page view at start, and booted on each "uiReady" (the
// pushes that fill it, and on the first boot the update run or the install screen). UI thread
// only.
#pragma once

#include "base/paths.h"
#include "core/module_registry.h"
#include "core/patch_control.h"
#include "core/settings_service.h"
#include "host/page_calls.h"
#include "host/ui_bridge.h"
#include "page/page_boot.h"
#include "platform/platform.h"

namespace varnok::page {

struct PageServices {
  core::ModuleRegistry& registry;
  host::UiBridge& bridge;
  host::PageCalls& page;
  platform::Platform& platform;
  const base::paths::Paths& paths;
  core::SettingsService& settings;
  core::PatchControl patch;
  // A feed pass on every boot (the feeds module's).
  std::function<void()> fetchFeeds{};
  // The account's token of this run or the remembered one (the account module's), and the
  // account panel's refresh.
  std::function<std::string()> currentToken{};
  std::function<void()> refreshAccount{};
  // The install module's part of each boot: true when it showed the install screen.
  std::function<bool(bool firstBoot)> enterInstallMode{};
  // The hero's part of the first boot: the offer window, a held name's expiry, the sync (the
  // hero module's).
  std::function<void()> startHeroOffer{};
  // The first boot's "boot" usage event (the telemetry module's; it checks the consent itself).
  std::function<void()> sendBootEvent{};
  // The page starts afresh: its web process ended (it loads again) or it reported "uiReady".
  // What was laid over the old page goes (the site pane's).
  std::function<void()> pageRestarted{};
  // The page reported "uiReady": it showed (a self-update's set-aside launcher may go).
  std::function<void()> pageShown{};
  // The web engine cannot show the page: its web process ended before the page's first
  // "uiReady" kWebProcessFailuresBeforeReady times in a row. App explains and quits.
  std::function<void()> engineFailed{};
};

inline constexpr int kWebProcessFailuresBeforeReady = 3;

class PageModule {
 public:
  // Loads the page into the platform's page view (none in simple mode: `view` is then null).
  PageModule(PageServices services, platform::WebView* view);
  ~PageModule();
  PageModule(const PageModule&) = delete;
  PageModule& operator=(const PageModule&) = delete;

  bool embeddingAvailable() const { return embeddingAvailable_; }

 private:
  void onPageReady();
  // The page's web process ended: the page loads again, unless it never got ready this often.
  void onProcessEnded();

  PageServices services_;
  platform::WebView* view_;
  bool embeddingAvailable_ = false;
  bool everReady_ = false;
  int failuresBeforeReady_ = 0;
  PageBootState boot_;
};

}  // namespace varnok::page
