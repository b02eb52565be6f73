// Case folding of ASCII letters only, for protocol words, header names, file extensions, language
// and hex codes: every other byte (UTF-8 sequences included) stays as it is, whatever the locale.
#pragma once

#include <string>
#include <string_view>

namespace varnok::base {

char lowerAscii(char c);
std::string lowerAscii(std::string_view text);
std::string upperAscii(std::string_view text);
bool equalsNoCase(std::string_view a, std::string_view b);
bool startsWithNoCase(std::string_view text, std::string_view prefix);
bool endsWithNoCase(std::string_view text, std::string_view ending);

}  // namespace varnok::base
