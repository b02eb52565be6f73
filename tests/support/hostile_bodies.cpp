#include "support/hostile_bodies.h"

namespace varnok::test {

std::string nestedDocument(const std::string& members, int depth) {
  const auto levels = static_cast<std::size_t>(depth);
  return "{" + members + (members.empty() ? "" : ",") + "\"x\":" + std::string(levels, '[') + std::string(levels, ']') +
         "}";
}

std::string withNul(const std::string& document, const std::string& after) {
  return document + std::string(1, '\0') + after;
}

std::string paddedDocument(const std::string& document, std::size_t bytes) {
  return document.size() >= bytes ? document : document + std::string(bytes - document.size(), ' ');
}

}  // namespace varnok::test
