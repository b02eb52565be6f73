#include "host/session_address.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace varnok::host {

bool isAddressWord(const std::string& text) {
  if (text == "." || text == "..") return false;
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '~' || c == '-';
  });
}

std::string handoffBody(const std::string& token, const std::string& language, bool languageExplicit) {
  nlohmann::json body = {{"token", token}};
  if (languageExplicit && !language.empty()) body["lang"] = language;
  return body.dump();
}

std::string sessionAddress(const std::string& siteHost, const std::string& nonce, const std::string& pageKey,
                           bool external) {
  return "https://" + siteHost + "/launcher/session/" + nonce + "?to=" + pageKey + (external ? "&ext=1" : "");
}

}  // namespace varnok::host
