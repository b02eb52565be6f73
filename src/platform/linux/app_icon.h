// The launcher's application icon, drawn with cairo: a gold "V" on the window's dark blue.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

namespace varnok::platform::linux_layer {

inline constexpr int kAppIconSize = 256;

// The icon at `size` × `size` pixels; a new reference (nullptr when drawing failed).
GdkPixbuf* appIconPixbuf(int size = kAppIconSize);
// The icon as PNG bytes; empty when drawing or encoding failed.
std::string appIconPng(int size = kAppIconSize);

}  // namespace varnok::platform::linux_layer
