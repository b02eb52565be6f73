// The game clients' top-level windows on X11, through XCB on a connection of its own: Xlib's
// error handler is process-wide and GDK relies on its own, while an XCB error belongs to the
// request that caused it. A window that takes _NET_WM_PING and leaves a ping unanswered for
// 5 seconds is hung, as a desktop judges "not responding".
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/client_windows.h"

namespace varnok::platform::linux_layer {

class X11ClientWindows : public ClientWindows {
 public:
  static constexpr std::int64_t kHungAfterMs = 5000;

  // nullptr when there is no X display ($DISPLAY unset, or the connection fails). Under Wayland
  // this is XWayland's display, where the clients' X11 windows live.
  static std::unique_ptr<X11ClientWindows> create();
  ~X11ClientWindows() override;
  X11ClientWindows(const X11ClientWindows&) = delete;
  X11ClientWindows& operator=(const X11ClientWindows&) = delete;

  // The window manager's client list (minimised windows included) or, without a window manager,
  // the root's viewable children. Each call also pings the listed windows that take pings.
  std::vector<TopWindow> list(const std::vector<std::uint32_t>& pids) override;
  // Asks the window manager as a task bar does; without one, maps, raises and focuses it.
  void activate(std::uint64_t id) override;

 private:
  struct Atoms {
    xcb_atom_t wmProtocols = 0;
    xcb_atom_t netWmPing = 0;
    xcb_atom_t netWmPid = 0;
    xcb_atom_t netClientList = 0;
    xcb_atom_t netSupportingWmCheck = 0;
    xcb_atom_t netSupported = 0;
    xcb_atom_t netActiveWindow = 0;
  };
  struct WindowManager {
    bool live = false;
    bool takesActiveWindow = false;  // _NET_SUPPORTED lists _NET_ACTIVE_WINDOW
    std::vector<xcb_window_t> clients;
  };
  struct Disconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
  };

  X11ClientWindows(xcb_connection_t* connection, xcb_window_t root, const Atoms& atoms);
  static bool internAtoms(xcb_connection_t* connection, Atoms& atoms);
  // Takes the ping answers and the latest server time from the queued events, without waiting.
  void drainEvents();
  WindowManager windowManager();
  std::vector<xcb_window_t> rootChildren();
  void sendPing(xcb_window_t window);

  std::mutex mutex_;
  std::unique_ptr<xcb_connection_t, Disconnect> connection_;
  xcb_window_t root_;
  Atoms atoms_;
  xcb_timestamp_t lastServerTime_ = XCB_CURRENT_TIME;
  // The windows with a ping unanswered, and when it was sent (monotonic ms).
  std::unordered_map<xcb_window_t, std::int64_t> pingSentMs_;
};

}  // namespace varnok::platform::linux_layer
