// The self-update's splash on GTK 3: an undecorated, fixed, keep-above window of 480 × 300
// logical pixels centred on the primary monitor, titled "Varnok Launcher", painted with cairo
// and Pango and repainted every 100 ms from the frame source. Made once GTK runs (after the main
// window). UI thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/splash.h"

namespace varnok::platform::linux_layer {

inline constexpr int kSplashWidth = 480;
inline constexpr int kSplashHeight = 300;

class GtkSplash : public Splash {
 public:
  GtkSplash() = default;
  ~GtkSplash() override;
  GtkSplash(const GtkSplash&) = delete;
  GtkSplash& operator=(const GtkSplash&) = delete;

  void show(std::function<SplashFrame()> frame, const std::string& logoFile) override;
  void close() override;

  // The window while one is shown, else nullptr.
  GtkWindow* gtkWindow() const { return window_ ? GTK_WINDOW(window_) : nullptr; }

 private:
  static gboolean onDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
  static gboolean onRepaintTick(gpointer self);
  void paint(cairo_t* cr, int width);
  void paintMark(cairo_t* cr);
  // The logo scaled to its box, loaded on the first paint of a show; null when it does not load.
  GdkPixbuf* logo();

  GtkWidget* window_ = nullptr;
  guint repaintSource_ = 0;
  std::function<SplashFrame()> frame_;
  std::string logoFile_;
  bool logoTried_ = false;
  GdkPixbuf* logo_ = nullptr;  // owned
};

}  // namespace varnok::platform::linux_layer
