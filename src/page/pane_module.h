// The embedded site pane as the launcher drives it: opening a site page signed in (the hand-off
// on a worker, then the pane or the browser), placing the pane where the page reports its area,
// standing it down under the page's menus and with the minimised window, and recovering from a
// failed page process. UI thread only, apart from the hand-off job.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/workers.h"
#include "core/module_registry.h"
#include "core/settings_service.h"
#include "core/ui_events.h"
#include "host/page_calls.h"
#include "platform/desktop.h"
#include "platform/event_loop.h"
#include "platform/site_pane.h"

namespace varnok::page {

struct PaneServices {
  core::ModuleRegistry& registry;
  const core::SettingsService& settings;  // language, languageExplicit
  host::PageCalls& page;
  base::Workers& workers;
  platform::EventLoop& loop;
  std::string siteHost;             // host or host:port of the site and its launcher API
  platform::Desktop* desktop;       // the default browser; null opens nothing
  platform::SitePane* pane;         // null: embedded pages are unavailable
  std::function<std::string()> currentToken;  // the account's token, empty when signed out
  std::function<bool()> embeddingAvailable;   // the page is served from the launcher origin
};

class PaneModule {
 public:
  explicit PaneModule(PaneServices services);
  PaneModule(const PaneModule&) = delete;
  PaneModule& operator=(const PaneModule&) = delete;

  // Hides the pane and empties it (sign-out, "closePage", a page that keeps failing).
  void closePane();
  // The main window was minimised (true) or restored (false).
  void onMinimized(bool minimized);
  // The launcher page starts afresh (its web process ended, or it reported ready): it knows
  // nothing of the pane, so the pane closes and no dialog of the old page keeps it down.
  void pageRestarted();

 private:
  // False when the checks refused it (with a toast) or the hand-off could not start.
  bool openSitePage(const std::string& pageKey, bool external);
  void onOpenEmbedded(const core::events::OpenEmbedded& message);
  void openInPane(const std::string& url, const std::string& pageKey);
  void onPaneFailed(const platform::PaneFailure& failure);
  void setSuppressed(bool suppressed);
  void applyPaneBounds();
  void showPane();
  void openInBrowser(const std::string& url);
  void toast(const std::string& text);

  PaneServices services_;
  bool paneCreated_ = false;  // the first page was opened in the pane
  bool paneShown_ = false;
  bool paneSuppressed_ = false;
  platform::PaneRect bounds_;
  std::string lastPage_;  // the page key last opened in the pane
  int paneFailures_ = 0;
  // The page that kept failing in the pane, while its hand-off for the browser runs.
  std::string browserFallback_;
};

// The hand-off job: POSTs `body` to the launcher API and posts OpenEmbedded with
// {"url", "page", "ext"} or a Toast with the reason it could not.
void handoffWorker(const std::string& siteHost, const std::string& body, const std::string& pageKey, bool external,
                   platform::EventLoop& loop, const base::CancelToken& cancel);

}  // namespace varnok::page
