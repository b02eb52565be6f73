#include "platform/linux/webkit_page_view.h"

#include "platform/linux/gobject_ptr.h"
#include "platform/linux/webkit_page_scripts.h"
#include "platform/linux/webkit_symbols.h"

namespace varnok::platform::linux_layer {
namespace {

WebKitUserScript* launcherOnlyScript(const std::string& source, const char* world, const std::string& origin) {
  std::string pattern = origin + "/*";
  const char* allow[] = {pattern.c_str(), nullptr};
  return world ? webkit().webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, allow,
                                                           nullptr)
               : webkit().webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
}

// A missing property and one that is not a string both give "", so a message such as {kind: 5}
// matches no kind in receive. The characters from JavaScriptCore belong to the caller and are
// freed here.
std::string stringProperty(JSCValue* object, const char* name) {
  GObjectPtr<JSCValue> value{webkit().jsc_value_object_get_property(object, name)};
  std::string text;
  if (value && webkit().jsc_value_is_string(value.get())) {
    char* chars = webkit().jsc_value_to_string(value.get());
    text = chars;
    g_free(chars);
  }
  return text;
}

std::string requestUri(WebKitURIRequest* request) {
  const char* uri = request ? webkit().webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

// The address of a navigation or new-window decision.
std::string actionUri(WebKitPolicyDecision* decision) {
  // The cast is unchecked: it holds for the navigation and new-window decision types, while a
  // response decision is another class and goes through decideResponse.
  auto* navigation = reinterpret_cast<WebKitNavigationPolicyDecision*>(decision);
  return requestUri(webkit().webkit_navigation_action_get_request(
      webkit().webkit_navigation_policy_decision_get_navigation_action(navigation)));
}

// A policy without a rule lets nothing through.
platform::Navigation verdict(const std::function<platform::Navigation(const std::string&)>& rule, const std::string& uri) {
  return rule ? rule(uri) : platform::Navigation::Cancel;
}

void moveToplevel(GtkWidget* widget, const ButtonPress& press) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  // For a widget that is in no window, gtk_widget_get_toplevel returns the topmost ancestor or the
  // widget itself, so the result has to be tested before it is used as a window.
  if (!GTK_IS_WINDOW(top) || !gtk_widget_is_toplevel(top)) return;
  gtk_window_begin_move_drag(GTK_WINDOW(top), static_cast<gint>(press.button), static_cast<gint>(press.rootX),
                             static_cast<gint>(press.rootY), press.time);
}

}  // namespace

WebKitPageView::WebKitPageView(WebKitContext& context, Desktop& desktop, WebKitPageViewOptions options)
    : context_(context), desktop_(desktop), options_(std::move(options)) {
  const bool software = options_.rendering == Rendering::Software;
  // This reference is the view's own and is released in the destructor. The manager is filled
  // before the view exists, so the first page load already gets the scripts.
  content_ = webkit().webkit_user_content_manager_new();
  for (WebKitUserScript* script : {launcherOnlyScript(pageShimScript(), nullptr, options_.launcherOrigin),
                                   launcherOnlyScript(renderingScript(software), nullptr, options_.launcherOrigin),
                                   launcherOnlyScript(bridgeWorldScript(), kBridgeWorld, options_.launcherOrigin)}) {
    webkit().webkit_user_content_manager_add_script(content_, script);
    // The manager holds its own reference once the script is added; this drops the one from
    // launcherOnlyScript.
    webkit().webkit_user_script_unref(script);
  }
  // Only the private world has the handler: page scripts and frames cannot post to it.
  webkit().webkit_user_content_manager_register_script_message_handler_in_world(content_, kBridgeHandler, kBridgeWorld);
  // The signal detail is the handler's name, so the callback hears that handler's messages alone.
  std::string signal = std::string("script-message-received::") + kBridgeHandler;
  g_signal_connect(content_, signal.c_str(), G_CALLBACK(&WebKitPageView::onScriptMessage), this);

  view_ = static_cast<WebKitWebView*>(g_object_new(webkit().webkit_web_view_get_type(), "web-context",
                                                   context_.context(), "user-content-manager", content_, nullptr));
  // A new widget has a floating reference that the first container would take over. Sinking it
  // keeps view_ valid whether or not the widget is in a window, until the destructor unrefs it.
  g_object_ref_sink(view_);
  WebKitSettings* settings = webkit().webkit_web_view_get_settings(view_);
  webkit().webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit().webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (software)
    webkit().webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  // GDK delivers only the event types a widget has asked for, and drags depend on seeing both the
  // press and the release.
  gtk_widget_add_events(GTK_WIDGET(view_), GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&WebKitPageView::onDecidePolicy), this);
  g_signal_connect(view_, "create", G_CALLBACK(&WebKitPageView::onCreate), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(&WebKitPageView::onContextMenu), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(&WebKitPageView::onButtonPress), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(&WebKitPageView::onButtonRelease), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&WebKitPageView::onProcessTerminated), this);
  gtk_widget_show(GTK_WIDGET(view_));
}

WebKitPageView::~WebKitPageView() {
  // The handlers hold a raw `this`, so they are disconnected before gtk_widget_destroy, which can
  // itself emit signals. The references taken in the constructor keep both pointers valid until
  // the two unrefs at the end.
  g_signal_handlers_disconnect_by_data(content_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  webkit().webkit_user_content_manager_unregister_script_message_handler_in_world(content_, kBridgeHandler,
                                                                                  kBridgeWorld);
  gtk_widget_destroy(GTK_WIDGET(view_));  // out of its window, web process released
  g_object_unref(view_);
  g_object_unref(content_);
}

// Changes what later requests are answered with; it loads nothing itself, so a page already shown
// stays until the next navigate.
bool WebKitPageView::serveFolder(const std::string& folder) {
  context_.setServedFolder(folder);
  return true;
}

// True means that the load was requested. It runs asynchronously, and its failure is not reported
// here.
bool WebKitPageView::navigate(const std::string& uri) {
  webkit().webkit_web_view_load_uri(view_, uri.c_str());
  return true;
}

void WebKitPageView::runScript(const std::string& script) {
  // The length is passed explicitly, so the script needs no terminator. Without a callback, the
  // script's result and its exceptions are dropped.
  webkit().webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                               nullptr, nullptr, nullptr, nullptr);
}

void WebKitPageView::focus() { gtk_widget_grab_focus(GTK_WIDGET(view_)); }

void WebKitPageView::setVisible(bool visible) {
  // An unmapped view is a hidden page to WebKit. A minimised window stays mapped where there is
  // no window manager to unmap it, so the view itself goes.
  gtk_widget_set_visible(GTK_WIDGET(view_), visible);
}

void WebKitPageView::openOutside(platform::Navigation verdict, const std::string& uri) {
  if (verdict == platform::Navigation::OpenInBrowser) desktop_.openUri(uri);
}

// Navigation actions carry no frame: the response stage sorts out which frame it was for.
bool WebKitPageView::decideNavigation(const std::string& uri) {
  const platform::Navigation outcome = platform::decideNavigationAction(options_.navigation, uri);
  if (outcome == platform::Navigation::Allow) return false;
  openOutside(outcome, uri);
  return true;
}

bool WebKitPageView::decideResponse(WebKitResponsePolicyDecision* decision) {
  std::string uri = requestUri(webkit().webkit_response_policy_decision_get_request(decision));
  bool mainFrame = webkit().webkit_response_policy_decision_is_main_frame_main_resource(decision);
  const platform::Navigation outcome = platform::decideResponse(options_.navigation, uri, mainFrame);
  if (outcome == platform::Navigation::Allow) return false;
  openOutside(outcome, uri);
  return true;
}

// FALSE leaves the decision to WebKit's default handling. TRUE says it has been settled, so the
// decision must have been ignored first.
gboolean WebKitPageView::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<WebKitPageView*>(data);
  bool block = false;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      block = self->decideNavigation(actionUri(decision));
      break;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      std::string uri = actionUri(decision);
      // Blocked whatever the rule says: even Allow opens no window, and the rule only decides
      // whether the address goes to the desktop.
      self->openOutside(verdict(self->options_.navigation.newWindow, uri), uri);
      block = true;
      break;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      block = self->decideResponse(reinterpret_cast<WebKitResponsePolicyDecision*>(decision));
      break;
    default:
      break;
  }
  if (!block) return FALSE;
  webkit().webkit_policy_decision_ignore(decision);
  return TRUE;
}

// window.open: no window in the launcher; web addresses go to the browser.
GtkWidget* WebKitPageView::onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* self = static_cast<WebKitPageView*>(data);
  std::string uri = requestUri(webkit().webkit_navigation_action_get_request(action));
  self->openOutside(verdict(self->options_.navigation.newWindow, uri), uri);
  return nullptr;
}

gboolean WebKitPageView::onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                       gpointer) {
  // TRUE tells WebKit that the menu was handled, so none is shown.
  return TRUE;
}

gboolean WebKitPageView::onButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<WebKitPageView*>(data);
  // GTK reports a double press as an additional event of another type, which is skipped here.
  // Returning FALSE lets WebKit process the press, and the page's mousedown listener depends on
  // that.
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
    self->press_ = {event->button, event->x_root, event->y_root, event->time};
    self->pressHeld_ = true;
  }
  return FALSE;
}

gboolean WebKitPageView::onButtonRelease(GtkWidget*, GdkEventButton* event, gpointer data) {
  // A drag message that arrives after this finds pressHeld_ false and is dropped in receive.
  if (event->button == GDK_BUTTON_PRIMARY) static_cast<WebKitPageView*>(data)->pressHeld_ = false;
  return FALSE;
}

void WebKitPageView::onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  // The launcher's own end of the process (the view going) is no failure of the page.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* self = static_cast<WebKitPageView*>(data);
  if (self->processEnded_) self->processEnded_();
}

void WebKitPageView::onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  static_cast<WebKitPageView*>(data)->receive(webkit().webkit_javascript_result_get_js_value(result));
}

void WebKitPageView::receive(JSCValue* message) {
  if (!message || !webkit().jsc_value_is_object(message)) return;
  // The script that posts runs only in the launcher page's top frame; check that this is still
  // the page the view shows and that it says so itself.
  const char* shown = webkit().webkit_web_view_get_uri(view_);
  if (!shown || !platform::isOnOrigin(shown, options_.launcherOrigin)) return;
  if (stringProperty(message, "origin") != options_.launcherOrigin) return;

  std::string kind = stringProperty(message, "kind");
  if (kind == "message") {
    if (messageHandler_) messageHandler_(stringProperty(message, "data"));
  } else if (kind == "drag") {
    // A drag needs the button still down; a click that ended first moves nothing.
    if (!pressHeld_) return;
    pressHeld_ = false;
    if (dragHandler_)
      dragHandler_(press_);
    else
      moveToplevel(GTK_WIDGET(view_), press_);
  }
}

}  // namespace varnok::platform::linux_layer
