/*
 * Percent-encodes a path byte by byte in one pass; the input must still be raw, as a '%' already
 * in it becomes "%25".
 */
#include "base/url_path.h"

namespace varnok::base {

std::string encodeUrlPath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (char ch : path) {
    // Unsigned, so that 0xC3 indexes kHex at 12 and 3 even where char is signed.
    auto byte = static_cast<unsigned char>(ch);
    if (byte <= 0x20 || byte >= 0x7F || byte == '%' || byte == '#' || byte == '?') {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace varnok::base
