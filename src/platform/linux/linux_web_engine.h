// The launcher page's web engine on Linux: WebKitGTK, loaded when the launcher starts (not
// linked), then the web context, the page view in the main window and the site pane over it.
// UI thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/web_engine.h"

namespace varnok::platform::linux_layer {

class GtkMainWindow;
class LinuxDesktop;
class WebKitContext;
class WebKitPageView;
class WebKitSitePane;

class LinuxWebEngine : public WebEngine {
 public:
  // The web data goes under `dataDir`; the page view fills `window`'s content area.
  LinuxWebEngine(GtkMainWindow& window, LinuxDesktop& desktop, std::string dataDir);
  ~LinuxWebEngine() override;
  LinuxWebEngine(const LinuxWebEngine&) = delete;
  LinuxWebEngine& operator=(const LinuxWebEngine&) = delete;

  bool available() override;
  std::string problem() override;
  bool createPageHost() override;
  WebView* pageView() override;
  SitePane* sitePane() override;

 private:
  GtkMainWindow& window_;
  LinuxDesktop& desktop_;
  std::string dataDir_;
  // In the order of making; they go in reverse (the pane over the page view first).
  std::unique_ptr<WebKitContext> context_;
  std::unique_ptr<WebKitPageView> pageView_;
  std::unique_ptr<WebKitSitePane> sitePane_;
};

}  // namespace varnok::platform::linux_layer
