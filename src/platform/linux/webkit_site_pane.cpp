#include "platform/linux/webkit_site_pane.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "net/tls_trust.h"
#include "platform/linux/webkit_symbols.h"

namespace varnok::platform::linux_layer {
namespace {

std::string requestUri(WebKitURIRequest* request) {
  const char* uri = request ? webkit().webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

std::string actionUri(WebKitPolicyDecision* decision) {
  auto* navigation = reinterpret_cast<WebKitNavigationPolicyDecision*>(decision);
  return requestUri(webkit().webkit_navigation_action_get_request(
      webkit().webkit_navigation_policy_decision_get_navigation_action(navigation)));
}

// A policy without a rule lets nothing through.
platform::Navigation verdictOf(const std::function<platform::Navigation(const std::string&)>& rule, const std::string& uri) {
  return rule ? rule(uri) : platform::Navigation::Cancel;
}

// "host:port" and "[v6]:port" name their host without the port: cookies do not know ports.
std::string hostName(const std::string& host) {
  // For "[::1]:8080" the bracket is found at index 4, so three characters from index 1 give "::1".
  if (host.starts_with("[")) return host.substr(1, host.find(']') - 1);
  const std::size_t colon = host.rfind(':');
  // "example.org:8080" has a single colon, at index 11, and is cut to "example.org". In a bare
  // "::1" the first and last colons differ, so it is an IPv6 address without a port and is
  // returned whole.
  return colon == std::string::npos || host.find(':') != colon ? host : host.substr(0, colon);
}

// Carries a request across the asynchronous fetch. It owns a reference to the manager and its own
// copy of the host, and has no link to the pane, which may be gone when onCookiesFetched runs and
// frees it.
struct CookieRemoval {
  WebKitWebsiteDataManager* manager;
  std::string host;
};

void onCookiesFetched(GObject*, GAsyncResult* result, gpointer data) {
  auto* removal = static_cast<CookieRemoval*>(data);
  // A failed fetch gives a null list; the loop and both list frees then do nothing, and the
  // cleanup at the end still runs.
  GList* all = webkit().webkit_website_data_manager_fetch_finish(removal->manager, result, nullptr);
  GList* site = nullptr;
  for (GList* item = all; item; item = item->next) {
    auto* entry = static_cast<WebKitWebsiteData*>(item->data);
    const char* name = webkit().webkit_website_data_get_name(entry);
    if (name && removal->host == name) site = g_list_prepend(site, entry);
  }
  if (site)
    webkit().webkit_website_data_manager_remove(removal->manager, WEBKIT_WEBSITE_DATA_COOKIES, site, nullptr, nullptr,
                                                nullptr);
  // `site` borrows its entries from `all`, so only its links are freed here; the entries are
  // released with `all`, after the removal call has been given them.
  g_list_free(site);
  g_list_free_full(all, reinterpret_cast<GDestroyNotify>(webkit().webkit_website_data_unref));
  g_object_unref(removal->manager);
  delete removal;
}

// Whether the CA certificates of `caFile` vouch for `certificate` as the server `host`.
bool vouchedFor(const std::string& caFile, GTlsCertificate* certificate, const char* host, int port) {
  GError* error = nullptr;
  // A file that is absent or cannot be parsed gives no database, which counts as not vouched for.
  GObjectPtr<GTlsDatabase> cas(g_tls_file_database_new(caFile.c_str(), &error));
  if (!cas) {
    g_clear_error(&error);
    return false;
  }
  // g_uri_get_port gives -1 for a URI without a port, and 443 stands in for it.
  GObjectPtr<GSocketConnectable> identity(g_network_address_new(host, static_cast<guint16>(port > 0 ? port : 443)));
  // Zero flags mean that no problem was found, including with the chain, the validity dates or the
  // host name. A verification that fails to run returns a nonzero flag as well, so the error needs
  // no look of its own.
  const GTlsCertificateFlags flags =
      g_tls_database_verify_chain(cas.get(), certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity.get(),
                                  nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, &error);
  g_clear_error(&error);
  return flags == 0;
}

}  // namespace

WebKitSitePane::WebKitSitePane(GtkWidget* overlay, WebKitWebView* page, Desktop& desktop,
                               platform::NavigationPolicy navigation)
    : overlay_(overlay), page_(page), desktop_(desktop), navigation_(std::move(navigation)) {
  g_object_ref(overlay_);
  g_signal_connect(overlay_, "get-child-position", G_CALLBACK(&WebKitSitePane::onChildPosition), this);
}

WebKitSitePane::~WebKitSitePane() {
  // Signals are cut off before anything is destroyed, since their handlers hold a raw `this`.
  // view_ is null if the pane was neither navigated nor shown or hidden.
  g_signal_handlers_disconnect_by_data(overlay_, this);
  if (view_) {
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(GTK_WIDGET(view_));
    g_object_unref(view_);
  }
  g_object_unref(overlay_);
}

WebKitWebView* WebKitSitePane::ensureView() {
  if (view_) return view_;
  // The page's web context (its website data, so the site's cookies, and the certificates it
  // allows) and its settings (the rendering it chose), but not its web process: a view of the
  // same context that is not related to the page's gets a process of its own, and no share of
  // the page's scripts and bridge.
  view_ = static_cast<WebKitWebView*>(g_object_new(webkit().webkit_web_view_get_type(), "web-context",
                                                   webkit().webkit_web_view_get_context(page_), "settings",
                                                   webkit().webkit_web_view_get_settings(page_), nullptr));
  g_object_ref_sink(view_);
  WebKitSettings* settings = webkit().webkit_web_view_get_settings(view_);
  webkit().webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit().webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&WebKitSitePane::onDecidePolicy), this);
  g_signal_connect(view_, "create", G_CALLBACK(&WebKitSitePane::onCreate), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                         WebKitHitTestResult*, gpointer) { return TRUE; }),
                   nullptr);
  g_signal_connect(view_, "load-failed", G_CALLBACK(&WebKitSitePane::onLoadFailed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&WebKitSitePane::onProcessTerminated), this);
  g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(&WebKitSitePane::onTlsErrors), this);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), GTK_WIDGET(view_));
  gtk_widget_set_visible(GTK_WIDGET(view_), visible_);
  return view_;
}

void WebKitSitePane::place(const PaneRect& area) {
  // The rectangle takes effect when the resize makes the overlay ask onChildPosition again.
  // Without a view it waits here for the first layout.
  area_ = area;
  if (view_) gtk_widget_queue_resize(GTK_WIDGET(view_));
}

void WebKitSitePane::setVisible(bool visible) {
  // Stored before ensureView runs, because that reads it when it creates the view.
  visible_ = visible;
  // Shown, it goes above anything else laid over the page; hidden, WebKit stops painting it.
  if (visible && view_) gtk_overlay_reorder_overlay(GTK_OVERLAY(overlay_), GTK_WIDGET(view_), -1);
  // A view created by this call is added as the last overlay child and is on top already, so the
  // reorder above concerns an existing one.
  gtk_widget_set_visible(GTK_WIDGET(ensureView()), visible);
}

void WebKitSitePane::navigate(const std::string& uri) { webkit().webkit_web_view_load_uri(ensureView(), uri.c_str()); }

void WebKitSitePane::reload() {
  if (view_) webkit().webkit_web_view_reload(view_);
}

void WebKitSitePane::clearSiteCookies(const std::string& host) {
  WebKitWebsiteDataManager* manager =
      webkit().webkit_web_context_get_website_data_manager(webkit().webkit_web_view_get_context(page_));
  auto* removal = new CookieRemoval{g_object_ref(manager), hostName(host)};
  webkit().webkit_website_data_manager_fetch(manager, WEBKIT_WEBSITE_DATA_COOKIES, nullptr, &onCookiesFetched, removal);
}

// The page reports device pixels; GTK lays out in logical ones.
gboolean WebKitSitePane::onChildPosition(GtkOverlay*, GtkWidget* child, GdkRectangle* allocation, gpointer data) {
  auto* self = static_cast<WebKitSitePane*>(data);
  // FALSE leaves other overlay children to GTK's default placement.
  if (!self->view_ || child != GTK_WIDGET(self->view_)) return FALSE;
  const int scale = std::max(1, gtk_widget_get_scale_factor(self->overlay_));
  const PaneRect& a = self->area_;
  allocation->x = a.left / scale;
  allocation->y = a.top / scale;
  // The edges are scaled and the width is taken between them, so rounding does not shift the right
  // edge. With scale 2, left 101 and right 302, x is 50, the right edge is 151 and the width is
  // 101; halving the width of 201 would give 100. An empty or inverted area still gets one pixel.
  allocation->width = std::max(1, a.right / scale - allocation->x);
  allocation->height = std::max(1, a.bottom / scale - allocation->y);
  return TRUE;
}

bool WebKitSitePane::blocks(platform::Navigation verdict, const std::string& uri) {
  if (verdict == platform::Navigation::OpenInBrowser) desktop_.openUri(uri);
  return verdict != platform::Navigation::Allow;
}

// Navigation actions carry no frame: a web address goes on to its response, where the pane's own
// frame and the frames of its page meet their rules. The pane's own frame may thus ask another
// site once; what that site answers is never shown.
gboolean WebKitSitePane::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer data) {
  auto* self = static_cast<WebKitSitePane*>(data);
  bool block = false;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      const std::string uri = actionUri(decision);
      block = self->blocks(platform::decideNavigationAction(self->navigation_, uri), uri);
      break;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      const std::string uri = actionUri(decision);
      self->blocks(verdictOf(self->navigation_.newWindow, uri), uri);
      block = true;
      break;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = reinterpret_cast<WebKitResponsePolicyDecision*>(decision);
      const bool mainFrame = webkit().webkit_response_policy_decision_is_main_frame_main_resource(response);
      const std::string uri = requestUri(webkit().webkit_response_policy_decision_get_request(response));
      block = self->blocks(platform::decideResponse(self->navigation_, uri, mainFrame), uri);
      break;
    }
    default:
      break;
  }
  if (!block) return FALSE;
  webkit().webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The pane's own frame failed to reach another site before any answer (no such host, refused,
// a certificate this system does not trust): that address is the browser's to show, and the
// pane keeps its page rather than an error page. Loads that were stopped (by the response rule
// above, or a newer navigation) are no failure.
gboolean WebKitSitePane::onLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* failingUri, GError* error,
                                      gpointer data) {
  auto* self = static_cast<WebKitSitePane*>(data);
  if (!failingUri || !error || error->domain == webkit().webkit_policy_error_quark() ||
      (error->domain == webkit().webkit_network_error_quark() && error->code == WEBKIT_NETWORK_ERROR_CANCELLED))
    return FALSE;
  if (verdictOf(self->navigation_.pageFrame, failingUri) != platform::Navigation::OpenInBrowser) return FALSE;
  self->desktop_.openUri(failingUri);
  return TRUE;
}

// window.open: no window opens from the pane; web addresses go to the browser.
GtkWidget* WebKitSitePane::onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* self = static_cast<WebKitSitePane*>(data);
  const std::string uri = requestUri(webkit().webkit_navigation_action_get_request(action));
  self->blocks(verdictOf(self->navigation_.newWindow, uri), uri);
  return nullptr;
}

void WebKitSitePane::onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  // Unlike the page view, the pane also reports an end that the launcher caused, under a kind of
  // its own so that the handler can tell it from a crash.
  auto* self = static_cast<WebKitSitePane*>(data);
  PaneFailure failure;
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      failure.kind = PaneFailure::kRenderExited;
      failure.description = "crashed";
      break;
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      failure.kind = PaneFailure::kRenderExited;
      failure.description = "exceeded memory limit";
      break;
    default:  // ended by the launcher's own call
      failure.kind = PaneFailure::kBrowserExited;
      failure.description = "ended by the launcher";
      break;
  }
  if (self->failureHandler_) self->failureHandler_(failure);
}

// Development builds trust the stand-in site's CA beside the system store, and WebKit knows the
// system store alone: a site certificate that CA vouches for is allowed for its host and the
// page loaded again (the handshake failed, so the request, and a session nonce, never went out).
// Anything else stays a TLS error; release builds have no extra CA.
gboolean WebKitSitePane::onTlsErrors(WebKitWebView* view, const char* failingUri, GTlsCertificate* certificate,
                                     GTlsCertificateFlags, gpointer data) {
  auto* self = static_cast<WebKitSitePane*>(data);
  const std::string caFile = net::extraCaFile();
  if (caFile.empty() || !failingUri || !certificate) return FALSE;
  const std::string uri = failingUri;
  if (!uri.starts_with("https://") || !self->navigation_.pageFrame ||
      self->navigation_.pageFrame(uri) != platform::Navigation::Allow)
    return FALSE;  // not the site
  GUri* parsed = g_uri_parse(failingUri, G_URI_FLAGS_NONE, nullptr);
  const std::string host = parsed && g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  const int port = parsed ? g_uri_get_port(parsed) : -1;
  if (parsed) g_uri_unref(parsed);
  if (host.empty() || !vouchedFor(caFile, certificate, host.c_str(), port)) return FALSE;
  if (self->allowedCertificate_ && self->allowedHost_ == host &&
      g_tls_certificate_is_same(self->allowedCertificate_.get(), certificate))
    return FALSE;  // allowed already and failing still
  webkit().webkit_web_context_allow_tls_certificate_for_host(webkit().webkit_web_view_get_context(view), certificate,
                                                             host.c_str());
  self->allowedCertificate_.reset(G_TLS_CERTIFICATE(g_object_ref(certificate)));
  self->allowedHost_ = host;
  webkit().webkit_web_view_load_uri(view, failingUri);
  return TRUE;
}

}  // namespace varnok::platform::linux_layer
