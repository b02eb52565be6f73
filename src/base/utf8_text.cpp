#include "base/utf8_text.h"

namespace varnok::base {

std::string cutToCharacters(const std::string& text, std::size_t maxChars) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool startsCharacter = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (startsCharacter && count++ == maxChars) return text.substr(0, i);
  }
  return text;
}

}  // namespace varnok::base
