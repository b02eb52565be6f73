// The embedded site pane on WebKitGTK: a second web view in the launcher page's web context (one
// website data manager, so the site's cookies persist in the launcher's web data) with a web
// process of its own (a site page that crashes or outgrows its memory leaves the launcher page
// alone), laid over the page as an overlay child of the main window's content area at the area
// the page reports. The view is made when the pane is first used.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "platform/desktop.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/navigation.h"
#include "platform/site_pane.h"

namespace varnok::platform::linux_layer {

class WebKitSitePane : public SitePane {
 public:
  // `overlay` is a GtkOverlay whose main child shows `page`, the launcher page's view; both, and
  // `desktop`, outlive the pane. Addresses the policy sends to the browser open through `desktop`.
  WebKitSitePane(GtkWidget* overlay, WebKitWebView* page, Desktop& desktop, platform::NavigationPolicy navigation);
  ~WebKitSitePane() override;
  WebKitSitePane(const WebKitSitePane&) = delete;
  WebKitSitePane& operator=(const WebKitSitePane&) = delete;

  void place(const PaneRect& area) override;
  void setVisible(bool visible) override;
  void navigate(const std::string& uri) override;
  void reload() override;
  void setFailureHandler(FailureHandler handler) override { failureHandler_ = std::move(handler); }
  void clearSiteCookies(const std::string& host) override;

  WebKitWebView* webView() const { return view_; }  // null until first used

 private:
  WebKitWebView* ensureView();
  static gboolean onChildPosition(GtkOverlay*, GtkWidget* child, GdkRectangle* allocation, gpointer self);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* failingUri, GError* error, gpointer self);
  static void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean onTlsErrors(WebKitWebView*, const char* failingUri, GTlsCertificate* certificate,
                              GTlsCertificateFlags errors, gpointer self);
  // Opens `uri` in the browser when the verdict says so; true when the view must not go there.
  bool blocks(platform::Navigation verdict, const std::string& uri);

  GtkWidget* overlay_;
  WebKitWebView* page_;
  Desktop& desktop_;
  platform::NavigationPolicy navigation_;
  WebKitWebView* view_ = nullptr;
  PaneRect area_;
  bool visible_ = false;
  FailureHandler failureHandler_;
  // The site certificate last allowed through the development CA, and its host: failing again
  // with it is a TLS error, not another reload.
  GObjectPtr<GTlsCertificate> allowedCertificate_;
  std::string allowedHost_;
};

}  // namespace varnok::platform::linux_layer
