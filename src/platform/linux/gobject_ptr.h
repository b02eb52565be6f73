// Owns one reference to a GObject and drops it when it goes.
#pragma once

#include <glib-object.h>

#include <memory>

namespace varnok::platform::linux_layer {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

}  // namespace varnok::platform::linux_layer
