// The client's top-level X11 window: titled and classed "Varnok", carrying _NET_WM_PID, and
// speaking WM_DELETE_WINDOW and _NET_WM_PING. Xlib stays inside client_window.cpp.
#pragma once

#include <string>

struct _XDisplay;

namespace fakeclient {

class ClientWindow {
 public:
  ClientWindow() = default;
  ~ClientWindow();
  ClientWindow(const ClientWindow&) = delete;
  ClientWindow& operator=(const ClientWindow&) = delete;

  // Connects to $DISPLAY and maps the window; false when there is no display to use.
  bool open();
  // The connection's descriptor to wait on; -1 without a window.
  int fd() const;
  // Handles every event queued on the connection, answering pings and redrawing.
  // True when the window was asked to close.
  bool handleEvents();
  void close();

 private:
  void draw();

  _XDisplay* display_ = nullptr;
  unsigned long window_ = 0;
  unsigned long root_ = 0;
  unsigned long wmProtocols_ = 0;
  unsigned long wmDelete_ = 0;
  unsigned long netWmPing_ = 0;
};

}  // namespace fakeclient
