// The self-update's splash on GTK 3: an undecorated, fixed, keep-above window of 480 × 300
// logical pixels centred on the primary monitor, titled "Varnok Launcher", painted with cairo
// and Pango and repainted every 100 ms from the frame source, with a flat button at the bottom
// right while the frame offers a skip. Made once GTK runs (after the main window). UI thread
// only.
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

  void show(std::function<SplashFrame()> frame, const std::string& logoFile, std::function<void()> onSkip) override;
  void close() override;

  // The window while one is shown, else nullptr.
  GtkWindow* gtkWindow() const { return window_ ? GTK_WINDOW(window_) : nullptr; }
  // The skip button while a splash is shown (hidden while the frame offers none), else nullptr.
  GtkButton* skipButton() const { return skipButton_ ? GTK_BUTTON(skipButton_) : nullptr; }

 private:
  static gboolean onDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
  static gboolean onRepaintTick(gpointer self);
  static void onSkipClicked(GtkButton* button, gpointer self);
  // The button follows the frame: shown with its label, or hidden.
  void followSkip(const std::string& label);
  void paint(cairo_t* cr, int width);
  void paintMark(cairo_t* cr);
  // The logo scaled to its box, loaded on the first paint of a show; null when it does not load.
  GdkPixbuf* logo();

  GtkWidget* window_ = nullptr;
  GtkWidget* skipButton_ = nullptr;  // owned by the window
  guint repaintSource_ = 0;
  std::function<SplashFrame()> frame_;
  std::function<void()> onSkip_;
  std::string logoFile_;
  bool logoTried_ = false;
  GdkPixbuf* logo_ = nullptr;  // owned
};

}  // namespace varnok::platform::linux_layer
