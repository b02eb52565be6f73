// Base64 of the standard alphabet (RFC 4648) with "=" padding.
#pragma once

#include <string>

namespace varnok::base::base64 {

std::string encode(const std::string& bytes);
// Skips "=" and every character outside the alphabet (line breaks, blanks, stray bytes), so a
// value that was wrapped or padded oddly still decodes; a trailing partial group of one
// character carries no whole byte and is dropped.
std::string decode(const std::string& text);

}  // namespace varnok::base::base64
