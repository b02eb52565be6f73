#include "platform/linux/linux_web_engine.h"

#include "platform/linux/gl_renderer.h"
#include "platform/linux/gtk_main_window.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/webkit_context.h"
#include "platform/linux/webkit_page_view.h"
#include "platform/linux/webkit_site_pane.h"
#include "platform/linux/webkit_symbols.h"
#include "platform/navigation.h"

namespace varnok::platform::linux_layer {

LinuxWebEngine::LinuxWebEngine(GtkMainWindow& window, LinuxDesktop& desktop, std::string dataDir)
    : window_(window), desktop_(desktop), dataDir_(std::move(dataDir)) {}

LinuxWebEngine::~LinuxWebEngine() {
  // The pane was given the page view's web view, and the page view the context, so each goes
  // before what it uses.
  sitePane_.reset();
  pageView_.reset();
  context_.reset();
}

bool LinuxWebEngine::available() { return loadWebKit().status == WebKitLoad::Loaded; }

std::string LinuxWebEngine::problem() {
  const WebKitLoadResult& loaded = loadWebKit();
  switch (loaded.status) {
    case WebKitLoad::Loaded:
      return {};
    case WebKitLoad::LibraryMissing:
      return loaded.detail;  // the loader's own words, naming the file it could not load
    case WebKitLoad::SymbolMissing:
      return "its library lacks the function " + loaded.detail;
    case WebKitLoad::TooOld:
      return "it is version " + std::to_string(loaded.major) + "." + std::to_string(loaded.minor) +
             ", older than " + std::to_string(kWebKitMinMajor) + "." + std::to_string(kWebKitMinMinor) +
             ", the oldest the launcher works with";
  }
  return {};
}

bool LinuxWebEngine::createPageHost() {
  if (pageView_) return true;
  if (!available()) return false;
  context_ = std::make_unique<WebKitContext>(dataDir_);
  WebKitPageViewOptions options;
  options.navigation = platform::launcherNavigationPolicy(options.launcherOrigin, platform::siteOrigin());
  options.rendering = detectRendering();
  pageView_ = std::make_unique<WebKitPageView>(*context_, desktop_, std::move(options));
  if (!pageView_->widget()) {
    pageView_.reset();
    context_.reset();
    return false;
  }
  gtk_container_add(GTK_CONTAINER(window_.contentArea()), pageView_->widget());
  gtk_widget_show(pageView_->widget());
  sitePane_ = std::make_unique<WebKitSitePane>(window_.contentArea(), pageView_->webView(), desktop_,
                                               platform::paneNavigationPolicy(platform::siteOrigin()));
  GtkMainWindow* window = &window_;
  pageView_->setDragHandler([window](const ButtonPress&) { window->beginMoveDrag(); });
  return true;
}

WebView* LinuxWebEngine::pageView() { return pageView_.get(); }

SitePane* LinuxWebEngine::sitePane() { return sitePane_.get(); }

}  // namespace varnok::platform::linux_layer
