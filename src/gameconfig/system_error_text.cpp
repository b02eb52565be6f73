/*
 * Builds the error detail from the number and std::strerror's message, so ENOENT on Linux gives
 * "system error 2: No such file or directory". Number 0 gives an empty text.
 */
#include "gameconfig/system_error_text.h"

#include <cstring>

namespace varnok::gameconfig {

std::string systemErrorText(int error) {
  if (error == 0) return {};
  std::string message = std::strerror(error);
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' ' ||
                              message.back() == '.'))
    message.pop_back();
  std::string text = "system error " + std::to_string(error);
  if (!message.empty()) text += ": " + message;
  return text;
}

}  // namespace varnok::gameconfig
