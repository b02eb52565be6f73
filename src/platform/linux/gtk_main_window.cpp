#include "platform/linux/gtk_main_window.h"

#include "base/product.h"
#include "platform/linux/app_icon.h"
#include "platform/linux/gtk_simple_window.h"

namespace varnok::platform::linux_layer {
namespace {

// The window's own colour, RGB(7, 13, 20), shows wherever the page has not painted yet.
constexpr char kWindowCss[] = "window { background-color: rgb(7, 13, 20); }";

void setIcons(GtkWindow* window) {
  GList* icons = nullptr;
  for (int size : {16, 32, 48, 64, 128, kAppIconSize})
    if (GdkPixbuf* icon = appIconPixbuf(size)) icons = g_list_append(icons, icon);
  gtk_window_set_icon_list(window, icons);
  g_list_free_full(icons, g_object_unref);
}

}  // namespace

std::unique_ptr<GtkMainWindow> GtkMainWindow::create(bool simple) {
  // The application id names the window to the desktop: WM_CLASS on X11, the app id on Wayland.
  // Both are read when the window is first realised; GDK's start-up sets its own class first.
  g_set_prgname(kMainWindowAppId);
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  gdk_set_program_class(base::product::kProductName);
  return std::unique_ptr<GtkMainWindow>(new GtkMainWindow(simple));
}

GtkMainWindow::GtkMainWindow(bool simple) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  const int width = simple ? kSimpleWindowWidth : kMainWindowWidth;
  const int height = simple ? kSimpleWindowHeight : kMainWindowHeight;
  gtk_window_set_title(window, simple ? kSimpleWindowTitle : base::product::kProductName);
  gtk_window_set_decorated(window, simple);
  gtk_window_set_resizable(window, FALSE);
  gtk_widget_set_size_request(window_, width, height);
  gtk_window_set_default_size(window, width, height);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  setIcons(window);

  if (!simple) {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kWindowCss, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
  }

  overlay_ = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(window_), overlay_);
  gtk_widget_show(overlay_);

  // Presses are seen on their way down to the page view, which keeps them for itself: the
  // page's drag request arrives later, with no current event to start a move from.
  pressGesture_ = gtk_gesture_multi_press_new(overlay_);
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(pressGesture_), GDK_BUTTON_PRIMARY);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(pressGesture_), GTK_PHASE_CAPTURE);
  g_signal_connect(pressGesture_, "pressed", G_CALLBACK(&GtkMainWindow::onPressed), this);
  g_signal_connect(pressGesture_, "released", G_CALLBACK(&GtkMainWindow::onReleased), this);

  g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkMainWindow::onDeleteEvent), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(&GtkMainWindow::onWindowState), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&GtkMainWindow::onDestroyed), this);
}

GtkMainWindow::~GtkMainWindow() { destroy(); }

void GtkMainWindow::setEvents(Events events) { events_ = std::move(events); }

void GtkMainWindow::show() {
  if (!window_) return;
  gtk_window_deiconify(GTK_WINDOW(window_));
  gtk_widget_show(window_);
  // Without a current event GTK takes the display's last user time, so the desktop lets the
  // window come to the front when another launcher asked for it.
  gtk_window_present_with_time(GTK_WINDOW(window_), gtk_get_current_event_time());
}

void GtkMainWindow::hide() {
  if (window_) gtk_widget_hide(window_);
}

void GtkMainWindow::minimize() {
  if (window_) gtk_window_iconify(GTK_WINDOW(window_));
}

void GtkMainWindow::restore() {
  if (window_) gtk_window_deiconify(GTK_WINDOW(window_));
}

bool GtkMainWindow::isVisible() const { return window_ && gtk_widget_get_visible(window_); }

void GtkMainWindow::destroy() {
  if (window_) gtk_widget_destroy(window_);  // onDestroyed forgets the widgets
}

bool GtkMainWindow::beginMoveDrag() {
  if (!window_ || !press_) return false;
  Press press = *press_;
  press_.reset();
  gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(press.button), static_cast<gint>(press.rootX),
                             static_cast<gint>(press.rootY), press.time);
  return true;
}

int GtkMainWindow::scaleFactor() const { return window_ ? gtk_widget_get_scale_factor(window_) : 1; }

gboolean GtkMainWindow::onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
  auto* me = static_cast<GtkMainWindow*>(self);
  // The window is never destroyed from here: closing hides it to the tray.
  if (me->events_.closeRequested)
    me->events_.closeRequested();
  else
    me->hide();
  return TRUE;
}

gboolean GtkMainWindow::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* me = static_cast<GtkMainWindow*>(self);
  if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
    me->minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    if (me->events_.minimizedChanged) me->events_.minimizedChanged(me->minimized_);
  }
  return FALSE;
}

void GtkMainWindow::onPressed(GtkGestureMultiPress* gesture, gint, gdouble, gdouble, gpointer self) {
  auto* me = static_cast<GtkMainWindow*>(self);
  GtkGesture* g = GTK_GESTURE(gesture);
  const GdkEvent* event = gtk_gesture_get_last_event(g, gtk_gesture_get_last_updated_sequence(g));
  Press press{GDK_BUTTON_PRIMARY, 0, 0, 0};
  if (!event || !gdk_event_get_root_coords(event, &press.rootX, &press.rootY)) return;
  press.time = gdk_event_get_time(event);
  me->press_ = press;
}

void GtkMainWindow::onReleased(GtkGestureMultiPress*, gint, gdouble, gdouble, gpointer self) {
  // A move started after the button is up would leave the window stuck to the pointer.
  static_cast<GtkMainWindow*>(self)->press_.reset();
}

void GtkMainWindow::onDestroyed(GtkWidget*, gpointer self) {
  auto* me = static_cast<GtkMainWindow*>(self);
  if (me->pressGesture_) g_object_unref(me->pressGesture_);
  me->pressGesture_ = nullptr;
  me->window_ = nullptr;
  me->overlay_ = nullptr;
  me->press_.reset();
  me->minimized_ = false;
}

}  // namespace varnok::platform::linux_layer
