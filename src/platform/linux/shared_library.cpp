#include "platform/linux/shared_library.h"

namespace varnok::platform::linux_layer {

GModule* openSharedLibrary(const char* soname, std::string* error) {
  // Local binding: the library's symbols serve only the lookups made through its handle.
  GModule* library = g_module_open(soname, static_cast<GModuleFlags>(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
  if (!library) {
    if (error) *error = g_module_error() ? g_module_error() : soname;
    return nullptr;
  }
  g_module_make_resident(library);
  return library;
}

}  // namespace varnok::platform::linux_layer
