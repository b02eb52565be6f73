#include "platform/linux/webkit_symbols.h"

#include "platform/linux/shared_library.h"

namespace varnok::platform::linux_layer {
namespace {

constexpr char kWebKitLibrary[] = "libwebkit2gtk-4.1.so.0";

WebKitSymbols table;
WebKitLoadResult result;
bool opened = false;

bool atLeastMinimum(unsigned major, unsigned minor) {
  return major > kWebKitMinMajor || (major == kWebKitMinMajor && minor >= kWebKitMinMinor);
}

WebKitLoadResult load(WebKitSymbols& symbols, GModule* library) {
  WebKitLoadResult loaded;
  // The version first: an engine too old for the launcher may well lack newer functions.
  if (!resolveFunction(library, "webkit_get_major_version", symbols.webkit_get_major_version) ||
      !resolveFunction(library, "webkit_get_minor_version", symbols.webkit_get_minor_version)) {
    loaded.status = WebKitLoad::SymbolMissing;
    loaded.detail = symbols.webkit_get_major_version ? "webkit_get_minor_version" : "webkit_get_major_version";
    return loaded;
  }
  loaded.major = symbols.webkit_get_major_version();
  loaded.minor = symbols.webkit_get_minor_version();
  if (!atLeastMinimum(loaded.major, loaded.minor)) {
    loaded.status = WebKitLoad::TooOld;
    loaded.detail = "version " + std::to_string(loaded.major) + "." + std::to_string(loaded.minor);
    return loaded;
  }
#define VARNOK_WEBKIT_RESOLVE(name)                     \
  if (!resolveFunction(library, #name, symbols.name)) { \
    loaded.status = WebKitLoad::SymbolMissing;          \
    loaded.detail = #name;                              \
    return loaded;                                      \
  }
  VARNOK_WEBKIT_FUNCTIONS(VARNOK_WEBKIT_RESOLVE)
#undef VARNOK_WEBKIT_RESOLVE
  loaded.status = WebKitLoad::Loaded;
  return loaded;
}

}  // namespace

const WebKitLoadResult& loadWebKit() {
  if (opened) return result;
  GModule* library = openSharedLibrary(kWebKitLibrary, &result.detail);
  if (!library) return result;  // LibraryMissing, tried again next time
  opened = true;
  WebKitSymbols symbols;
  result = load(symbols, library);
  // Only a complete table is ever handed out.
  if (result.status == WebKitLoad::Loaded) table = symbols;
  return result;
}

const WebKitSymbols& webkit() {
  // Callers ask loadWebKit() first; one that did not still gets the engine, or a clear end.
  const WebKitLoadResult& loaded = loadWebKit();
  if (loaded.status != WebKitLoad::Loaded) g_error("WebKitGTK is not usable: %s", loaded.detail.c_str());
  return table;
}

}  // namespace varnok::platform::linux_layer
