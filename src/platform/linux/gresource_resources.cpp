#include "platform/linux/gresource_resources.h"

#include <mutex>

// The generated header declares C functions without a linkage block; gio.h is already in.
extern "C" {
#include "varnok_ui_resources.h"
}

namespace varnok::platform::linux_layer {

GResourceResources::GResourceResources() {
  // Registered by hand rather than by a constructor function, which a static library could
  // leave out of the executable.
  static std::once_flag registered;
  std::call_once(registered, [] { varnok_ui_register_resource(); });
  resource_ = varnok_ui_get_resource();
}

std::optional<std::string> GResourceResources::load(const std::string& relativePath) const {
  std::string name = "/varnok/" + relativePath;
  GBytes* bytes = g_resource_lookup_data(resource_, name.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string out = size ? std::string(data, size) : std::string();
  g_bytes_unref(bytes);
  return out;
}

}  // namespace varnok::platform::linux_layer
