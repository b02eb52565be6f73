#include "page/session_address.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/json_members.h"

namespace varnok::page {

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

HandoffOutcome readHandoffReply(bool completed, unsigned status, const std::string& reply, const std::string& siteHost,
                                const std::string& pageKey, bool external) {
  if (!completed) return {{}, "Could not reach the server."};
  if (status != 200) return {{}, "Could not open page (HTTP " + std::to_string(status) + ")."};
  const nlohmann::json doc = base::parseDocument(reply);
  // The nonce goes into the address as it is: anything that would need escaping is refused.
  if (!doc.is_object() || !doc.contains("nonce") || !doc["nonce"].is_string() ||
      !isAddressWord(doc["nonce"].get<std::string>()))
    return {{}, "Server sent an unexpected reply."};
  return {core::events::OpenEmbedded{sessionAddress(siteHost, doc["nonce"].get<std::string>(), pageKey, external),
                                      pageKey, external},
          {}};
}

}  // namespace varnok::page
