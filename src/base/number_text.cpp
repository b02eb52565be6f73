#include "base/number_text.h"

#include <charconv>

namespace varnok::base {

std::string fixedDecimal(double value, int decimals) {
  // Wide enough for every double in fixed notation (up to 309 integer digits) and its decimals.
  char text[320 + 32];
  if (decimals < 0) decimals = 0;
  if (decimals > 30) decimals = 30;
  auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  return error == std::errc() ? std::string(text, end) : std::string();
}

}  // namespace varnok::base
