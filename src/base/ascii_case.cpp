/*
 * Folding is plain range arithmetic on single bytes. The comparisons run both sides through
 * lowerAscii one byte at a time instead of building folded copies.
 */
#include "base/ascii_case.h"

namespace varnok::base {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

bool endsWithNoCase(std::string_view text, std::string_view ending) {
  // The size test must come first: with a longer ending the unsigned subtraction would wrap and
  // substr would throw. An empty ending matches every text.
  return text.size() >= ending.size() && equalsNoCase(text.substr(text.size() - ending.size()), ending);
}

}  // namespace varnok::base
