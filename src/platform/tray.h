// The launcher's icon in the desktop's notification area, with its two-item menu.
#pragma once

#include <functional>
#include <string>

namespace varnok::platform {

class Tray {
 public:
  enum class Event {
    OpenLauncher,  // the menu's "Open launcher", or the host's activation of the icon
    Exit,          // the menu's "Exit"
  };
  using EventHandler = std::function<void(Event)>;

  virtual ~Tray() = default;
  // UI thread, before add(): where the icon's events go.
  virtual void setEventHandler(EventHandler handler) = 0;
  // UI thread, before add(): the two menu items in the launcher's language ("Open launcher" and
  // "Exit" until set).
  virtual void setMenuLabels(const std::string& open, const std::string& exit) = 0;
  // Puts the icon up with its menu and the given hover text. False when it could not be
  // created at all; a session without a tray host is no failure (the icon shows once one comes).
  virtual bool add(const std::string& tooltip) = 0;
  virtual void remove() = 0;
  // The hover text; the icon's title where the host has no tooltips.
  virtual void setTooltip(const std::string& tooltip) = 0;
};

}  // namespace varnok::platform
