/*
 * Opens each library by its soname and fills a static table with the addresses of the listed
 * functions. The three accessors expand one macro into a lambda that runs as the initialiser of a
 * function-local static, so concurrent first callers wait for a single load, and a failed load is
 * kept as null.
 */
#include "platform/linux/desktop_libraries.h"

#include "platform/linux/shared_library.h"

namespace varnok::platform::linux_layer {

// Fills `table` from `soname`: a pointer to it when every function resolved, else null.
#define VARNOK_LOAD_TABLE(Table, soname, LIST)    \
  []() -> const Table* {                          \
    static Table table;                           \
    GModule* library = openSharedLibrary(soname); \
    if (!library) return nullptr;                 \
    bool complete = true;                         \
    LIST(VARNOK_RESOLVE_INTO_TABLE)               \
    return complete ? &table : nullptr;           \
  }()
// Uses the lambda's own `library`, `table` and `complete`; after the first miss, && skips the
// remaining lookups.
#define VARNOK_RESOLVE_INTO_TABLE(name) complete = complete && resolveFunction(library, #name, table.name);

const AppIndicatorFunctions* appIndicatorLibrary() {
  static const AppIndicatorFunctions* loaded =
      VARNOK_LOAD_TABLE(AppIndicatorFunctions, "libayatana-appindicator3.so.1", VARNOK_APPINDICATOR_FUNCTIONS);
  return loaded;
}

const LibnotifyFunctions* libnotifyLibrary() {
  static const LibnotifyFunctions* loaded =
      VARNOK_LOAD_TABLE(LibnotifyFunctions, "libnotify.so.4", VARNOK_LIBNOTIFY_FUNCTIONS);
  return loaded;
}

const LibsecretFunctions* libsecretLibrary() {
  static const LibsecretFunctions* loaded =
      VARNOK_LOAD_TABLE(LibsecretFunctions, "libsecret-1.so.0", VARNOK_LIBSECRET_FUNCTIONS);
  return loaded;
}

#undef VARNOK_RESOLVE_INTO_TABLE
#undef VARNOK_LOAD_TABLE

}  // namespace varnok::platform::linux_layer
