// Optional system libraries opened at run time instead of being linked: a desktop without one
// still starts the launcher, and the code that needs it finds out when it asks for it.
#pragma once

#include <gmodule.h>

#include <string>

namespace varnok::platform::linux_layer {

// Opens `soname` through the loader's usual search for the rest of the process (never closed,
// so that the functions taken from it stay valid). Null when it cannot be opened, with the
// loader's message in `error` when one is given.
GModule* openSharedLibrary(const char* soname, std::string* error = nullptr);

// Points `slot` at the function `name` of `library` or of a library it loaded; false when
// neither has it.
template <typename Function>
bool resolveFunction(GModule* library, const char* name, Function& slot) {
  gpointer address = nullptr;
  if (!g_module_symbol(library, name, &address) || !address) return false;
  slot = reinterpret_cast<Function>(address);
  return true;
}

}  // namespace varnok::platform::linux_layer
