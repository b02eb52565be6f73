// The tray icon as a StatusNotifierItem through libayatana-appindicator3: the launcher's icon,
// the hover text as the item's title, and the "Open launcher" / "Exit" menu. Without a session
// bus or a tray host it does nothing visible, and shows up once a host appears.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/tray.h"

typedef struct _AppIndicator AppIndicator;

namespace varnok::platform::linux_layer {

class AppIndicatorTray : public Tray {
 public:
  // `iconFolder`: where the icon image is written for the tray host to read (created as needed).
  explicit AppIndicatorTray(std::string iconFolder);
  ~AppIndicatorTray() override;
  AppIndicatorTray(const AppIndicatorTray&) = delete;
  AppIndicatorTray& operator=(const AppIndicatorTray&) = delete;

  void setEventHandler(EventHandler handler) override { handler_ = std::move(handler); }
  void setMenuLabels(const std::string& open, const std::string& exit) override {
    openLabel_ = open;
    exitLabel_ = exit;
  }
  // Needs GTK initialised (the menu is a GtkMenu).
  bool add(const std::string& tooltip) override;
  void remove() override;
  void setTooltip(const std::string& tooltip) override;

 private:
  static void onOpenActivated(GtkMenuItem*, gpointer self);
  static void onExitActivated(GtkMenuItem*, gpointer self);
  static gboolean deliverQueued(gpointer self);
  void queue(Event event);

  std::string iconFolder_;
  std::string openLabel_ = "Open launcher";
  std::string exitLabel_ = "Exit";
  EventHandler handler_;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::vector<Event> queued_;
  guint deliverSource_ = 0;
};

}  // namespace varnok::platform::linux_layer
