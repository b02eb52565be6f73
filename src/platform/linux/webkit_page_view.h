// The launcher page's view on WebKitGTK: the page served from the launcher's URI scheme, the
// navigation rules of the page, its frames and its new windows, the page bridge that accepts
// only the launcher page's top frame, and window dragging from the page's drag areas.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "platform/desktop.h"
#include "platform/linux/gl_renderer.h"
#include "platform/linux/webkit_context.h"
#include "platform/navigation.h"
#include "platform/web_view.h"

namespace varnok::platform::linux_layer {

// The last primary-button press on the view, which a window drag starts from.
struct ButtonPress {
  guint button = 0;
  double rootX = 0;
  double rootY = 0;
  guint32 time = 0;
};

struct WebKitPageViewOptions {
  std::string launcherOrigin = platform::launcherOrigin();  // the page, and the only origin that may post
  // Where the page and its frames may go. The launcher's: platform::launcherNavigationPolicy.
  platform::NavigationPolicy navigation;
  // Under software rendering the view composites nothing (a flat page gains nothing from it) and
  // tells the page, which lowers the pixel ratio of its canvas effects.
  Rendering rendering = Rendering::Hardware;
};

class WebKitPageView : public WebView {
 public:
  using DragHandler = std::function<void(const ButtonPress& press)>;

  // `context` and `desktop` must outlive the view. Links that leave the launcher open through
  // `desktop`.
  WebKitPageView(WebKitContext& context, Desktop& desktop, WebKitPageViewOptions options);
  ~WebKitPageView() override;
  WebKitPageView(const WebKitPageView&) = delete;
  WebKitPageView& operator=(const WebKitPageView&) = delete;

  // The view's widget, to be put into the window (the main window's content area).
  GtkWidget* widget() const { return GTK_WIDGET(view_); }
  WebKitWebView* webView() const { return view_; }

  // What a press on a drag area of the page does. The default moves the view's toplevel
  // window with gtk_window_begin_move_drag from the recorded press.
  void setDragHandler(DragHandler handler) { dragHandler_ = std::move(handler); }

  bool serveFolder(const std::string& folder) override;
  bool navigate(const std::string& uri) override;
  void runScript(const std::string& script) override;
  void focus() override;
  void setVisible(bool visible) override;
  void setMessageHandler(MessageHandler handler) override { messageHandler_ = std::move(handler); }
  void setProcessEndedHandler(std::function<void()> handler) override { processEnded_ = std::move(handler); }

 private:
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
  static gboolean onButtonPress(GtkWidget*, GdkEventButton*, gpointer);
  static gboolean onButtonRelease(GtkWidget*, GdkEventButton*, gpointer);
  static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer);
  static void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer);

  bool decideNavigation(const std::string& uri);
  bool decideResponse(WebKitResponsePolicyDecision* decision);
  void openOutside(platform::Navigation verdict, const std::string& uri);
  void receive(JSCValue* message);

  WebKitContext& context_;
  Desktop& desktop_;
  WebKitPageViewOptions options_;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
  MessageHandler messageHandler_;
  std::function<void()> processEnded_;
  DragHandler dragHandler_;
  ButtonPress press_;
  bool pressHeld_ = false;  // the primary button is down since press_
};

}  // namespace varnok::platform::linux_layer
