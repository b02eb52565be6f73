// UTF-8 text measured in characters (code points), as the user sees it.
#pragma once

#include <cstddef>
#include <string>

namespace varnok::base {

// The first `maxChars` characters of a UTF-8 text, never cutting inside a character.
std::string cutToCharacters(const std::string& text, std::size_t maxChars);

}  // namespace varnok::base
