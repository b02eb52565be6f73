"""The few Xlib calls the benchmark needs, through ctypes (libX11 is there wherever GTK is): find
a top-level window by its title, read its pixels, give the keyboard focus to a window, map a
small window of our own to take the focus away, and close a window as a window manager would
(WM_DELETE_WINDOW).

Under Xvfb there is no window manager: focus goes where XSetInputFocus puts it, and nothing
else moves it while the pointer stays still."""

import ctypes
import ctypes.util

_lib = ctypes.util.find_library("X11")
if not _lib:
    raise ImportError("libX11 not found")
X = ctypes.CDLL(_lib)

Window = ctypes.c_ulong
Atom = ctypes.c_ulong
ZPixmap = 2
RevertToParent = 2
CurrentTime = 0
ClientMessage = 33
ALL_PLANES = 0xFFFFFFFF


class XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage; the rest is only touched by Xlib.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", Window), ("message_type", Atom),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", Window), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


X.XOpenDisplay.restype = ctypes.c_void_p
X.XOpenDisplay.argtypes = [ctypes.c_char_p]
X.XDefaultRootWindow.restype = Window
X.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
X.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                         ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
X.XFetchName.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(ctypes.c_char_p)]
X.XFree.argtypes = [ctypes.c_void_p]
X.XGetWindowAttributes.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(XWindowAttributes)]
X.XGetImage.restype = ctypes.POINTER(XImage)
X.XGetImage.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                        ctypes.c_ulong, ctypes.c_int]
X.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
X.XSetInputFocus.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_ulong]
X.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(Window), ctypes.POINTER(ctypes.c_int)]
X.XInternAtom.restype = Atom
X.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
X.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
X.XCreateSimpleWindow.restype = Window
X.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
X.XStoreName.argtypes = [ctypes.c_void_p, Window, ctypes.c_char_p]
X.XMapRaised.argtypes = [ctypes.c_void_p, Window]
X.XDestroyWindow.argtypes = [ctypes.c_void_p, Window]
X.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
X.XCloseDisplay.argtypes = [ctypes.c_void_p]
# A window that went away between listing and asking is an X error; Xlib's default handler would
# end this process, so errors are ignored (the calls then report failure or zeros).
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, event: 0)
X.XSetErrorHandler(_ERROR_HANDLER)


class Display:
    def __init__(self):
        self.handle = X.XOpenDisplay(None)
        if not self.handle:
            raise OSError("cannot open the X display")
        self.root = X.XDefaultRootWindow(self.handle)

    def close(self):
        X.XCloseDisplay(self.handle)

    def _children(self, window):
        root, parent = Window(), Window()
        children, count = ctypes.POINTER(Window)(), ctypes.c_uint()
        if not X.XQueryTree(self.handle, window, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                            ctypes.byref(count)):
            return []
        found = [children[i] for i in range(count.value)]
        if children:
            X.XFree(children)
        return found

    def name(self, window):
        text = ctypes.c_char_p()
        if not X.XFetchName(self.handle, window, ctypes.byref(text)) or not text.value:
            return None
        value = text.value.decode(errors="replace")
        X.XFree(text)
        return value

    def geometry(self, window):
        """(x, y, width, height, viewable) or None."""
        attributes = XWindowAttributes()
        if not X.XGetWindowAttributes(self.handle, window, ctypes.byref(attributes)):
            return None
        return attributes.x, attributes.y, attributes.width, attributes.height, attributes.map_state == 2

    def find(self, title, width, height):
        """The viewable top-level window with that title and size, or None. Under a window manager
        the program's window sits inside the manager's frame, one level further down."""
        for top in self._children(self.root):
            for window in [top] + self._children(top):
                if self.name(window) == title:
                    geometry = self.geometry(window)
                    if geometry and geometry[2:] == (width, height, True):
                        return window
        return None

    def pixels(self, window, width, height):
        """The window's pixels as bytes, 4 per pixel (B, G, R, x), or None."""
        image = X.XGetImage(self.handle, window, 0, 0, width, height, ALL_PLANES, ZPixmap)
        if not image:
            return None
        try:
            if image.contents.bits_per_pixel != 32:
                return None
            return ctypes.string_at(image.contents.data, image.contents.bytes_per_line * height)
        finally:
            X.XDestroyImage(image)

    def focus(self, window):
        X.XSetInputFocus(self.handle, window, RevertToParent, CurrentTime)
        X.XSync(self.handle, 0)

    def focused(self):
        window, revert = Window(), ctypes.c_int()
        X.XGetInputFocus(self.handle, ctypes.byref(window), ctypes.byref(revert))
        return window.value

    def atom(self, name):
        return X.XInternAtom(self.handle, name.encode(), 0)

    def close_window(self, window):
        """What a window manager sends when the user closes a window."""
        event = XEvent()
        event.xclient.type = ClientMessage
        event.xclient.window = window
        event.xclient.message_type = self.atom("WM_PROTOCOLS")
        event.xclient.format = 32
        event.xclient.l[0] = self.atom("WM_DELETE_WINDOW")
        event.xclient.l[1] = CurrentTime
        X.XSendEvent(self.handle, window, 0, 0, ctypes.byref(event))
        X.XSync(self.handle, 0)

    def focus_thief(self, x=0, y=0, size=64):
        """Maps a small plain window in a corner and gives it the keyboard focus."""
        window = X.XCreateSimpleWindow(self.handle, self.root, x, y, size, size, 0, 0, 0x808080)
        X.XStoreName(self.handle, window, b"focus holder")
        X.XMapRaised(self.handle, window)
        X.XSync(self.handle, 0)
        return window

    def destroy(self, window):
        X.XDestroyWindow(self.handle, window)
        X.XSync(self.handle, 0)
