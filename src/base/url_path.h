// Percent-encoding of the path part of a download address.
#pragma once

#include <string>
#include <string_view>

namespace varnok::base {

// Encodes the bytes that cannot stand as themselves in a URL path: space, '%', '#', '?',
// control bytes and every byte above 0x7E (UTF-8 sequences are encoded byte by byte, as %XX with
// upper-case hex digits). Everything else, '/' included, is kept.
std::string encodeUrlPath(std::string_view path);

}  // namespace varnok::base
