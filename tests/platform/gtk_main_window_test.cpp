// The real main window under X11: its look and size, closing to the tray, showing again, and
// the move drag from a press on the page.
#include "platform/linux/gtk_main_window.h"

// gtest first: the X11 headers define None, Bool and Status as macros.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "main_context_pump.h"
#include "shell/window_controller.h"

namespace varnok::platform::linux_layer {
namespace {

using test::pumpFor;
using test::pumpUntil;

Display* xDisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }
Window xWindow(GtkMainWindow& w) { return GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(w.gtkWindow()))); }

bool viewable(GtkMainWindow& w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.gtkWindow()));
  if (!gdk) return false;
  XWindowAttributes attrs;
  XSync(xDisplay(), False);
  return XGetWindowAttributes(xDisplay(), GDK_WINDOW_XID(gdk), &attrs) && attrs.map_state == IsViewable;
}

class GtkMainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    window = GtkMainWindow::create();
    if (!window) GTEST_SKIP() << "the display does not answer";
    if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) GTEST_SKIP() << "not an X11 display";
  }
  std::unique_ptr<GtkMainWindow> window;
};

TEST_F(GtkMainWindowTest, MapsUndecoratedFixedCentredAndDark) {
  window->show();
  ASSERT_TRUE(pumpUntil([&] { return viewable(*window); }));
  pumpFor(std::chrono::milliseconds(200));  // first paint

  int scale = window->scaleFactor();
  Display* dpy = xDisplay();
  Window xid = xWindow(*window);
  XWindowAttributes attrs;
  ASSERT_TRUE(XGetWindowAttributes(dpy, xid, &attrs));
  EXPECT_EQ(attrs.width, 1280 * scale);
  EXPECT_EQ(attrs.height, 800 * scale);
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(dpy, xid, attrs.root, 0, 0, &x, &y, &child);
  int screenW = WidthOfScreen(attrs.screen), screenH = HeightOfScreen(attrs.screen);
  EXPECT_NEAR(x, (screenW - attrs.width) / 2, 1);
  EXPECT_NEAR(y, (screenH - attrs.height) / 2, 1);

  EXPECT_STREQ(gtk_window_get_title(window->gtkWindow()), "Varnok");
  XClassHint hint{};
  ASSERT_TRUE(XGetClassHint(dpy, xid, &hint));
  EXPECT_STREQ(hint.res_name, "varnok-launcher");
  EXPECT_STREQ(hint.res_class, "Varnok");
  XFree(hint.res_name);
  XFree(hint.res_class);

  // No frame: the Motif hints ask for no decorations at all.
  Atom motif = XInternAtom(dpy, "_MOTIF_WM_HINTS", False), type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(dpy, xid, motif, 0, 5, False, AnyPropertyType, &type, &format, &count, &after, &data),
            Success);
  ASSERT_NE(data, nullptr);
  ASSERT_GE(count, 3u);
  auto* hints = reinterpret_cast<unsigned long*>(data);
  EXPECT_TRUE(hints[0] & 2);  // decorations given
  EXPECT_EQ(hints[2], 0u);    // ... and none
  XFree(data);

  // The icon goes with the window.
  data = nullptr;
  Atom netIcon = XInternAtom(dpy, "_NET_WM_ICON", False);
  ASSERT_EQ(XGetWindowProperty(dpy, xid, netIcon, 0, 2, False, XA_CARDINAL, &type, &format, &count, &after, &data),
            Success);
  EXPECT_GT(count, 0u);
  if (data) XFree(data);

  // Where nothing covers it, the window shows its own colour, once it has painted (which takes a
  // while on a busy machine). Other tests' windows on the shared display may cover it, and there
  // is no window manager: it is raised before each look.
  std::vector<int> pixel;
  GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window->gtkWindow()));
  for (int tries = 0; tries < 100 && pixel != std::vector<int>{7, 13, 20}; ++tries) {
    gdk_window_raise(gdkWindow);
    pumpFor(std::chrono::milliseconds(50));
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdkWindow, 10, 10, 1, 1);
    ASSERT_NE(shot, nullptr);
    const guchar* px = gdk_pixbuf_read_pixels(shot);
    pixel = {px[0], px[1], px[2]};
    g_object_unref(shot);
  }
  EXPECT_EQ(pixel, (std::vector<int>{7, 13, 20}));

  // Asked to grow, it keeps its size.
  gtk_window_resize(window->gtkWindow(), 1600, 1000);
  pumpFor(std::chrono::milliseconds(200));
  ASSERT_TRUE(XGetWindowAttributes(dpy, xid, &attrs));
  EXPECT_EQ(attrs.width, 1280 * scale);
  EXPECT_EQ(attrs.height, 800 * scale);
}

TEST_F(GtkMainWindowTest, ClosingHidesToTheTrayAndShowBringsItBack) {
  std::vector<std::string> balloons;
  shell::MainWindowHooks hooks;
  hooks.showBalloon = [&](const std::string&, const std::string& text) { balloons.push_back(text); };
  shell::MainWindowController controller(*window, hooks);
  controller.show(false);
  ASSERT_TRUE(pumpUntil([&] { return viewable(*window); }));

  // What the session's close button and Alt+F4 send.
  gtk_window_close(window->gtkWindow());
  ASSERT_TRUE(pumpUntil([&] { return !viewable(*window); }));
  EXPECT_NE(window->gtkWindow(), nullptr);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(balloons.size(), 1u);

  controller.show(false);
  ASSERT_TRUE(pumpUntil([&] { return viewable(*window); }));
  EXPECT_TRUE(window->isVisible());

  controller.exit();
  EXPECT_EQ(window->gtkWindow(), nullptr);
  EXPECT_EQ(window->contentArea(), nullptr);
  window->show();  // after the end, nothing
}

// A primary-button press on a widget of the page area, as the X server would deliver it.
void press(GtkWidget* target, GdkEventType type, guint button) {
  GdkEvent* event = gdk_event_new(type);
  event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(target)));
  event->button.button = button;
  event->button.x = event->button.y = 20;
  event->button.x_root = event->button.y_root = 40;
  event->button.time = GDK_CURRENT_TIME;
  gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

TEST_F(GtkMainWindowTest, AHeldPrimaryPressOnThePageStartsOneMoveDrag) {
  // The page view keeps its presses for itself, as a web view does.
  GtkWidget* page = gtk_event_box_new();
  int pagePresses = 0;
  g_signal_connect(page, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer n) -> gboolean {
                     ++*static_cast<int*>(n);
                     return TRUE;
                   }),
                   &pagePresses);
  gtk_container_add(GTK_CONTAINER(window->contentArea()), page);
  gtk_widget_show(page);
  window->show();
  ASSERT_TRUE(pumpUntil([&] { return viewable(*window); }));

  EXPECT_FALSE(window->beginMoveDrag());  // no press yet

  press(page, GDK_BUTTON_PRESS, 3);
  EXPECT_FALSE(window->beginMoveDrag());  // not the primary button

  press(page, GDK_BUTTON_PRESS, 1);
  press(page, GDK_BUTTON_RELEASE, 1);
  EXPECT_FALSE(window->beginMoveDrag());  // released before the page asked

  press(page, GDK_BUTTON_PRESS, 1);
  EXPECT_EQ(pagePresses, 3);  // the page still gets every press
  EXPECT_TRUE(window->beginMoveDrag());
  EXPECT_FALSE(window->beginMoveDrag());  // one drag per press

  // The pointer moving with no button held ends the move.
  XWarpPointer(xDisplay(), None, DefaultRootWindow(xDisplay()), 0, 0, 0, 0, 300, 300);
  XFlush(xDisplay());
  pumpFor(std::chrono::milliseconds(200));
  press(page, GDK_BUTTON_RELEASE, 1);
}

}  // namespace
}  // namespace varnok::platform::linux_layer
