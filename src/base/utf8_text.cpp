#include "base/utf8_text.h"

#include <nlohmann/json.hpp>

namespace varnok::base {

std::string cutToCharacters(const std::string& text, std::size_t maxChars) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool startsCharacter = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    // The cut falls where character maxChars + 1 starts: with 2, "aéb" is cut at byte 3, the 'b'.
    if (startsCharacter && count++ == maxChars) return text.substr(0, i);
  }
  return text;
}

std::string wellFormedUtf8(const std::string& text) {
  // The library's own replacement, not a second decoder: a JSON string of the text is written
  // with replacements and read back.
  const std::string quoted = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return nlohmann::json::parse(quoted).get<std::string>();
}

std::u16string utf16Units(const std::string& text) {
  std::u16string units;
  units.reserve(text.size());
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  for (std::size_t i = 0; i < text.size();) {
    unsigned char lead = byte(i);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    // Tested before the loop, so that its reads stay inside the text.
    bool ok = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; ok && k < length; ++k) {
      ok = (byte(i + k) & 0xC0) == 0x80;
      code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    ok = ok && code >= kMinimum[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    if (!ok) {
      units.push_back(u'\uFFFD');
      // One byte on, so a good character right after a broken lead is still read.
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      // U+1F600 leaves 0xF600 here, giving 0xD83D and 0xDE00.
      units.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return units;
}

}  // namespace varnok::base
