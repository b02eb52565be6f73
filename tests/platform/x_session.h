// Tests' own connection to the test display, to find, inspect and talk to other processes'
// top-level windows as a desktop would.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace varnok::test {

class XSession {
 public:
  XSession() : display_(XOpenDisplay(nullptr)) {
    // Other programs' windows come and go while we look at them: an error about a window that
    // is gone must not end the test process (Xlib's default handler exits).
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~XSession() {
    if (display_) XCloseDisplay(display_);
  }
  Display* display() const { return display_; }
  Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

  // The viewable top-level window whose _NET_WM_PID is `pid`, or 0.
  Window findWindowOf(pid_t pid) const {
    return findWindow([&](Window window) { return cardinal(window, "_NET_WM_PID") == static_cast<long>(pid); });
  }

  // The first viewable top-level window for which `match` holds, or 0.
  Window findWindow(const std::function<bool(Window)>& match) const {
    Window root = DefaultRootWindow(display_), parent = 0, found = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable &&
          match(children[i]))
        found = children[i];
    }
    if (children) XFree(children);
    return found;
  }

  // A 32-bit property's first item (CARDINAL unless `type` says otherwise: WINDOW, WM_STATE), or -1.
  long cardinal(Window window, const char* property, Atom type = XA_CARDINAL) const {
    Atom actual = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long value = -1;
    if (XGetWindowProperty(display_, window, atom(property), 0, 1, False, type, &actual, &format, &items,
                           &after, &data) == Success &&
        data && format == 32 && items == 1)
      value = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    return value;
  }

  std::string utf8Property(Window window, const char* property) const {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string value;
    if (XGetWindowProperty(display_, window, atom(property), 0, 256, False, atom("UTF8_STRING"), &type, &format,
                           &items, &after, &data) == Success &&
        data && format == 8)
      value.assign(reinterpret_cast<char*>(data), items);
    if (data) XFree(data);
    return value;
  }

  void sendProtocol(Window window, const char* protocol, long stamp) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(atom(protocol));
    event.xclient.data.l[1] = stamp;
    event.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
  }

  // Sends _NET_WM_PING and tells whether its echo reached the root window in time.
  bool pingAnswered(Window window, long stamp, int timeoutMs) const {
    Window root = DefaultRootWindow(display_);
    XSelectInput(display_, root, SubstructureNotifyMask);
    sendProtocol(window, "_NET_WM_PING", stamp);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == ClientMessage && event.xclient.window == root &&
            static_cast<Atom>(event.xclient.data.l[0]) == atom("_NET_WM_PING") && event.xclient.data.l[1] == stamp &&
            static_cast<Window>(event.xclient.data.l[2]) == window)
          return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(left.count()));
    }
  }

 private:
  Display* display_;
};

}  // namespace varnok::test
