// UTF-8 text measured in characters (code points), as the user sees it.
#pragma once

#include <cstddef>
#include <string>

namespace varnok::base {

// The first `maxChars` characters of a UTF-8 text, never cutting inside a character.
std::string cutToCharacters(const std::string& text, std::size_t maxChars);

// `text` with each ill-formed UTF-8 sequence replaced by U+FFFD, exactly as the page calls'
// JSON text replaces them (nlohmann::json's error_handler_t::replace).
std::string wellFormedUtf8(const std::string& text);

// The UTF-16 code units of a UTF-8 text (a character above U+FFFF gives a surrogate pair). A
// byte that does not start a well-formed sequence becomes U+FFFD.
std::u16string utf16Units(const std::string& text);

}  // namespace varnok::base
