/*
 * Puts up an X11 window through Xlib and answers the window manager for it. open() connects, sets
 * the properties, maps the window and keeps the atoms that handleEvents() compares later. The
 * caller waits on fd() and then lets handleEvents() drain the queue; pings are answered only
 * there, so a client that stops calling it appears hung. A null display_ stands for no window,
 * which fd(), handleEvents() and close() all accept.
 */
#include "client_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace fakeclient {
namespace {

constexpr char kTitle[] = "Varnok";
constexpr char kCaption[] = "Varnok stand-in client";
constexpr unsigned kWidth = 800;
constexpr unsigned kHeight = 600;

}  // namespace

ClientWindow::~ClientWindow() { close(); }

bool ClientWindow::open() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return false;
  display_ = XOpenDisplay(name);
  if (!display_) return false;

  int screen = DefaultScreen(display_);
  root_ = RootWindow(display_, screen);
  window_ = XCreateSimpleWindow(display_, root_, 0, 0, kWidth, kHeight, 0, BlackPixel(display_, screen),
                                BlackPixel(display_, screen));

  // WM_NAME, WM_ICON_NAME, WM_CLIENT_MACHINE (which gives _NET_WM_PID its meaning), WM_CLASS.
  char title[sizeof kTitle];
  // Xlib takes these strings as non-const char*, hence the writable copy.
  std::memcpy(title, kTitle, sizeof kTitle);
  char* titleList[] = {title};
  XTextProperty titleProperty{};
  XStringListToTextProperty(titleList, 1, &titleProperty);
  XClassHint classHint{title, title};
  XSizeHints* sizeHints = XAllocSizeHints();
  sizeHints->flags = PSize;
  sizeHints->width = kWidth;
  sizeHints->height = kHeight;
  XSetWMProperties(display_, window_, &titleProperty, &titleProperty, nullptr, 0, sizeHints, nullptr, &classHint);
  XFree(sizeHints);
  XFree(titleProperty.value);

  Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(kTitle), static_cast<int>(std::strlen(kTitle)));
  // Xlib reads format 32 data as an array of long, even where long has 64 bits, so an int here
  // would be read past its end.
  long pid = ::getpid();
  XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);

  wmProtocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
  wmDelete_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
  netWmPing_ = XInternAtom(display_, "_NET_WM_PING", False);
  // With WM_DELETE_WINDOW listed, the window manager asks by message; without it, closing would
  // usually cut the connection and leave no time for a clean end.
  Atom protocols[] = {wmDelete_, netWmPing_};
  XSetWMProtocols(display_, window_, protocols, 2);

  // Selected before mapping, so that the first Expose is not missed.
  XSelectInput(display_, window_, ExposureMask | StructureNotifyMask);
  XMapWindow(display_, window_);
  XFlush(display_);
  return true;
}

// poll() ignores a negative descriptor, so callers can pass the -1 straight on.
int ClientWindow::fd() const { return display_ ? ConnectionNumber(display_) : -1; }

bool ClientWindow::handleEvents() {
  if (!display_) return false;
  bool closeRequested = false;
  // XNextEvent blocks on an empty queue, hence the check. Events that Xlib has already read no
  // longer make the descriptor readable, so none may be left behind.
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    // `count` tells how many Expose events still follow; drawing at 0 repaints once per series.
    if (event.type == Expose && event.xexpose.count == 0) {
      draw();
    } else if (event.type == ClientMessage && event.xclient.window == window_ &&
               event.xclient.message_type == wmProtocols_ && event.xclient.format == 32) {
      Atom protocol = static_cast<Atom>(event.xclient.data.l[0]);
      if (protocol == wmDelete_) {
        closeRequested = true;
      } else if (protocol == netWmPing_) {
        // The answer is the same event sent back to the root window.
        XEvent reply = event;
        reply.xclient.window = root_;
        XSendEvent(display_, root_, False, SubstructureNotifyMask | SubstructureRedirectMask, &reply);
      }
    }
  }
  XFlush(display_);
  return closeRequested;
}

void ClientWindow::draw() {
  // The server has already filled the exposed area with the black background, so only the text is
  // drawn.
  GC gc = XCreateGC(display_, window_, 0, nullptr);
  XSetForeground(display_, gc, WhitePixel(display_, DefaultScreen(display_)));
  XDrawString(display_, window_, gc, 24, 40, kCaption, static_cast<int>(std::strlen(kCaption)));
  XFreeGC(display_, gc);
}

void ClientWindow::close() {
  if (!display_) return;
  XDestroyWindow(display_, window_);
  XCloseDisplay(display_);
  display_ = nullptr;
}

}  // namespace fakeclient
