#include "install/install_key.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/utf8_text.h"

namespace varnok::install {

std::string normalizeInstallFolder(const std::string& folder) {
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(folder, error);
  // If no absolute path can be made, the text is used as given, losing only its trailing slashes.
  std::string text = error ? folder : full.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string installKeyName(const std::string& folder) {
  std::uint32_t hash = 0x811C9DC5u;
  // Linux names are case-sensitive: "Varnok" and "varnok" are two installs with two records.
  for (char16_t unit : base::utf16Units(normalizeInstallFolder(folder))) {
    hash ^= unit;
    hash *= 16777619u;
  }
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(hash));
  return std::string("Varnok_") + hex;
}

}  // namespace varnok::install
