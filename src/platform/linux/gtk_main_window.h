// The launcher's main window on GTK 3: undecorated, fixed at 1280 × 800 logical pixels (the
// display scale applies), centred, dark, titled "Varnok". The page view goes into contentArea();
// the page's title bar drags the window through beginMoveDrag().
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>

#include "platform/main_window.h"

namespace varnok::platform::linux_layer {

inline constexpr int kMainWindowWidth = 1280;
inline constexpr int kMainWindowHeight = 800;
// WM_CLASS is (kMainWindowAppId, product name); the app id is also the Wayland application id.
inline constexpr const char kMainWindowAppId[] = "varnok-launcher";

class GtkMainWindow : public MainWindow {
 public:
  // Initialises GTK when needed and creates the window, hidden. nullptr when there is no
  // display to put it on. `simple`: the simple launcher's window instead (gtk_simple_window.h):
  // decorated, in the theme's colours, with the same application id and class.
  static std::unique_ptr<GtkMainWindow> create(bool simple = false);
  ~GtkMainWindow() override;
  GtkMainWindow(const GtkMainWindow&) = delete;
  GtkMainWindow& operator=(const GtkMainWindow&) = delete;

  void setEvents(Events events) override;
  void show() override;
  void hide() override;
  void minimize() override;
  void restore() override;
  bool isVisible() const override;
  bool isMinimized() const override { return minimized_; }
  void destroy() override;

  // A GtkOverlay filling the window (nullptr once destroyed): the page view is its main child,
  // the embedded pane an overlay on it.
  GtkWidget* contentArea() const { return overlay_; }
  GtkWindow* gtkWindow() const { return window_ ? GTK_WINDOW(window_) : nullptr; }
  // Starts moving the window with the pointer, from the last primary-button press on the
  // content area that is still held. False when there is none. A press starts one drag at most.
  bool beginMoveDrag();
  // Device pixels per logical pixel of the window's monitor.
  int scaleFactor() const;

 private:
  struct Press {
    guint button;
    gdouble rootX;
    gdouble rootY;
    guint32 time;
  };

  explicit GtkMainWindow(bool simple);
  static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static void onPressed(GtkGestureMultiPress* gesture, gint, gdouble, gdouble, gpointer self);
  static void onReleased(GtkGestureMultiPress*, gint, gdouble, gdouble, gpointer self);
  static void onDestroyed(GtkWidget*, gpointer self);

  GtkWidget* window_ = nullptr;
  GtkWidget* overlay_ = nullptr;
  GtkGesture* pressGesture_ = nullptr;
  std::optional<Press> press_;
  bool minimized_ = false;
  Events events_;
};

}  // namespace varnok::platform::linux_layer
