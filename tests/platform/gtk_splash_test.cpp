// The self-update's splash under X11: its window as a desktop sees it, and what it paints with
// and without a logo.
#include "platform/linux/gtk_splash.h"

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
#include "support/temp_dir.h"

namespace varnok::platform::linux_layer {
namespace {

using Rgb = std::vector<int>;
using test::pumpUntil;

Display* xDisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

bool viewable(const GtkSplash& splash) {
  GtkWindow* window = splash.gtkWindow();
  GdkWindow* gdk = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  XWindowAttributes attrs;
  XSync(xDisplay(), False);
  return gdk && XGetWindowAttributes(xDisplay(), GDK_WINDOW_XID(gdk), &attrs) && attrs.map_state == IsViewable;
}

// What the screen shows there. Other tests' windows on the shared display may cover the splash
// (there is no window manager to keep it above), so it is raised first; callers read again
// until it has painted.
Rgb pixelAt(const GtkSplash& splash, int x, int y) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(splash.gtkWindow()));
  gdk_window_raise(window);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, x, y, 1, 1);
  if (!shot) return {};
  const guchar* px = gdk_pixbuf_read_pixels(shot);
  Rgb rgb{px[0], px[1], px[2]};
  g_object_unref(shot);
  return rgb;
}

bool near(const Rgb& a, const Rgb& b, int tolerance) {
  if (a.size() != 3 || b.size() != 3) return false;
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  return true;
}

// The pixel once the splash has painted it (a repaint every 100 ms; slow on a busy machine).
Rgb paintedPixel(const GtkSplash& splash, int x, int y, const Rgb& expected, int tolerance = 0) {
  Rgb pixel;
  pumpUntil([&] {
    pixel = pixelAt(splash, x, y);
    return near(pixel, expected, tolerance);
  });
  return pixel;
}

const Rgb kBackground{7, 13, 20};
const Rgb kMark{47, 230, 192};  // the diamond, and the bar's left end
const Rgb kTrack{11, 28, 41};

class GtkSplashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "the display does not answer";
    if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) GTEST_SKIP() << "not an X11 display";
  }
  void TearDown() override { splash.close(); }

  void show(const std::string& logoFile) {
    splash.show([this] { return frame; }, logoFile, [this] { ++skips; });
    ASSERT_TRUE(pumpUntil([&] { return viewable(splash); }));
  }

  test::TempDir dir;
  SplashFrame frame{"Updating launcher to v2.80\u2026", "50%  \u00b7  1.0 / 2.0 MB", 0.5};
  int skips = 0;
  GtkSplash splash;
};

TEST_F(GtkSplashTest, UndecoratedKeepAboveCentredWindowWithTheMarkAndTheBar) {
  show(dir.at("no-logo.png"));
  Display* dpy = xDisplay();
  Window xid = GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(splash.gtkWindow())));
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(splash.gtkWindow()));

  XWindowAttributes attrs;
  ASSERT_TRUE(XGetWindowAttributes(dpy, xid, &attrs));
  EXPECT_EQ(attrs.width, kSplashWidth * scale);
  EXPECT_EQ(attrs.height, kSplashHeight * scale);
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(dpy, xid, attrs.root, 0, 0, &x, &y, &child);
  EXPECT_NEAR(x, (WidthOfScreen(attrs.screen) - attrs.width) / 2, 1);
  EXPECT_NEAR(y, (HeightOfScreen(attrs.screen) - attrs.height) / 2, 1);
  EXPECT_STREQ(gtk_window_get_title(splash.gtkWindow()), "Varnok Launcher");

  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // No frame: the Motif hints ask for no decorations at all.
  ASSERT_EQ(XGetWindowProperty(dpy, xid, XInternAtom(dpy, "_MOTIF_WM_HINTS", False), 0, 5, False, AnyPropertyType,
                               &type, &format, &count, &after, &data),
            Success);
  ASSERT_NE(data, nullptr);
  ASSERT_GE(count, 3u);
  EXPECT_TRUE(reinterpret_cast<unsigned long*>(data)[0] & 2);
  EXPECT_EQ(reinterpret_cast<unsigned long*>(data)[2], 0u);
  XFree(data);
  // Above other windows.
  data = nullptr;
  ASSERT_EQ(XGetWindowProperty(dpy, xid, XInternAtom(dpy, "_NET_WM_STATE", False), 0, 16, False, XA_ATOM, &type,
                               &format, &count, &after, &data),
            Success);
  bool above = false;
  for (unsigned long i = 0; data && i < count; ++i)
    above = above || reinterpret_cast<Atom*>(data)[i] == XInternAtom(dpy, "_NET_WM_STATE_ABOVE", False);
  if (data) XFree(data);
  EXPECT_TRUE(above);
  // Fixed in size: the smallest and the largest size are the same.
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(dpy, xid, &hints, &supplied));
  EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
  EXPECT_EQ(hints.min_width, hints.max_width);
  EXPECT_EQ(hints.min_height, hints.max_height);

  EXPECT_EQ(paintedPixel(splash, 10, 10, kBackground), kBackground);
  EXPECT_EQ(paintedPixel(splash, 40, 103, kMark), kMark);  // the diamond's middle, without a logo
  // Half the bar filled: the gradient starts at its left end, the rest is the track.
  EXPECT_TRUE(near(paintedPixel(splash, 41, 200, kMark, 3), kMark, 3));
  EXPECT_EQ(paintedPixel(splash, kSplashWidth - 45, 200, kTrack), kTrack);

  // The bar follows the frame source at the next repaints.
  frame.fraction = 1;
  const Rgb gradientEnd{21, 185, 214};
  EXPECT_TRUE(near(paintedPixel(splash, kSplashWidth - 45, 200, gradientEnd, 3), gradientEnd, 3));

  splash.close();
  EXPECT_EQ(splash.gtkWindow(), nullptr);
}

TEST_F(GtkSplashTest, TheSkipButtonFollowsTheFrameAndCallsBackOnce) {
  show(dir.at("no-logo.png"));
  GtkButton* button = splash.skipButton();
  ASSERT_NE(button, nullptr);
  GtkWidget* widget = GTK_WIDGET(button);
  EXPECT_FALSE(gtk_widget_get_visible(widget));  // the frame offers none

  frame.skipLabel = "Sp\u00e4ter";
  // Below the detail line, right-aligned with the bar, inside the window, once laid out.
  GtkAllocation box{};
  ASSERT_TRUE(pumpUntil([&] {
    gtk_widget_get_allocation(widget, &box);
    return gtk_widget_get_mapped(widget) && box.width > 1 &&
           gtk_widget_translate_coordinates(widget, GTK_WIDGET(splash.gtkWindow()), 0, 0, &box.x, &box.y) && box.x > 0;
  }));
  EXPECT_STREQ(gtk_button_get_label(button), "Sp\u00e4ter");
  EXPECT_GT(box.y, 216 + 15);
  EXPECT_LE(box.y + box.height, kSplashHeight);
  EXPECT_EQ(box.x + box.width, kSplashWidth - 40);
  EXPECT_GT(box.x, kSplashWidth / 2);

  gtk_button_clicked(button);
  EXPECT_EQ(skips, 1);
  EXPECT_FALSE(gtk_widget_get_visible(widget));
  frame.skipLabel.clear();  // as the update's frame does once the player chose
  test::pumpFor(std::chrono::milliseconds(300));
  EXPECT_FALSE(gtk_widget_get_visible(widget));
  EXPECT_EQ(skips, 1);
}

TEST_F(GtkSplashTest, LogoTakesTheMarksPlaceScaledIntoItsBox) {
  // A 100 x 50 red image scales by 1.68 to 168 x 84 at (40, 68).
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 100, 50);
  gdk_pixbuf_fill(image, 0xff0000ff);
  const std::string logo = dir.at("logo.png");
  ASSERT_TRUE(gdk_pixbuf_save(image, logo.c_str(), "png", nullptr, nullptr));
  g_object_unref(image);
  show(logo);

  const Rgb red{255, 0, 0};
  EXPECT_EQ(paintedPixel(splash, 40 + 84, 68 + 42, red), red);
  EXPECT_EQ(paintedPixel(splash, 40, 103, red), red);  // no diamond
  EXPECT_EQ(paintedPixel(splash, 40 + 172, 68 + 42, kBackground), kBackground);  // right of the logo
}

}  // namespace
}  // namespace varnok::platform::linux_layer
