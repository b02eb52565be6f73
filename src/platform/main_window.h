// The launcher's one top-level window, as the portable window logic drives it.
#pragma once

#include <functional>

namespace varnok::platform {

class MainWindow {
 public:
  // What the window reports, on the UI thread.
  struct Events {
    // The user or the session asked to close it (close button of the session, Alt+F4). The
    // window stays as it is: the handler decides (the launcher hides to the tray).
    std::function<void()> closeRequested;
    // The window was minimised (true) or came back from it (false).
    std::function<void(bool minimized)> minimizedChanged;
  };

  virtual ~MainWindow() = default;
  virtual void setEvents(Events events) = 0;

  // Shows the window, brings it back from minimised and raises it with the input focus.
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void minimize() = 0;
  // Back from minimised, without raising it.
  virtual void restore() = 0;
  virtual bool isVisible() const = 0;
  virtual bool isMinimized() const = 0;
  // Ends the window for good. Every call after it does nothing.
  virtual void destroy() = 0;
};

}  // namespace varnok::platform
