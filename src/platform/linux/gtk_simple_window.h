// The simple launcher's controls on GTK 3, inside the main window (which is then a small
// decorated window titled "Varnok Launcher"): standard labels, a progress bar and four buttons at
// fixed places given in logical pixels (the display scale applies), in the desktop's interface
// font at fixed heights. PLAY is the default button; the buttons take the focus in reading order.
#pragma once

#include <gtk/gtk.h>

#include "platform/linux/gtk_main_window.h"
#include "platform/simple_window.h"

namespace varnok::platform::linux_layer {

// The main window's client size and title in simple mode.
inline constexpr int kSimpleWindowWidth = 560;
inline constexpr int kSimpleWindowHeight = 250;
inline constexpr const char kSimpleWindowTitle[] = "Varnok Launcher";

class GtkSimpleWindow : public SimpleWindow {
 public:
  // Puts the controls into the window's content area, showing an empty view. `window` made for
  // simple mode (GtkMainWindow::create(true)) must outlive this object or be destroyed first.
  explicit GtkSimpleWindow(GtkMainWindow& window);
  ~GtkSimpleWindow() override;
  GtkSimpleWindow(const GtkSimpleWindow&) = delete;
  GtkSimpleWindow& operator=(const GtkSimpleWindow&) = delete;

  void show(const SimpleWindowView& view) override;
  void setButtonHandler(ButtonHandler handler) override { handler_ = std::move(handler); }

  // The widgets, for tests; nullptr once the window is destroyed.
  GtkLabel* titleLabel() const { return GTK_LABEL(title_); }
  GtkLabel* statusLabel() const { return GTK_LABEL(status_); }
  GtkLabel* detailLabel() const { return GTK_LABEL(detail_); }
  GtkLabel* noteLabel() const { return GTK_LABEL(note_); }
  GtkProgressBar* progressBar() const { return GTK_PROGRESS_BAR(progress_); }
  GtkButton* button(Button which) const;

 private:
  static void onClicked(GtkButton* button, gpointer self);
  static void onDestroyed(GtkWidget*, gpointer self);

  GtkWidget* fixed_ = nullptr;
  GtkWidget* title_ = nullptr;
  GtkWidget* status_ = nullptr;
  GtkWidget* progress_ = nullptr;
  GtkWidget* detail_ = nullptr;
  GtkWidget* note_ = nullptr;
  GtkWidget* buttons_[4] = {nullptr, nullptr, nullptr, nullptr};  // in the order of Button
  ButtonHandler handler_;
};

}  // namespace varnok::platform::linux_layer
