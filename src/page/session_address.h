// The signed-in way onto the site: the hand-off request that trades the account token for a
// one-time nonce, and the session address that carries the nonce and the page key. Both go into
// the address as they are, so they must be made of characters that need no escaping.
#pragma once

#include <optional>
#include <string>

#include "core/ui_events.h"

namespace varnok::page {

// Non-empty and only A-Z a-z 0-9 "." "_" "~" "-" (URL characters that never need escaping), and
// not "." or "..", which as a path segment would move the address off the session path.
bool isAddressWord(const std::string& text);

// The hand-off body: {"token": token}, with "lang" when the user chose a non-empty language.
std::string handoffBody(const std::string& token, const std::string& language, bool languageExplicit);

// "https://" + siteHost + "/launcher/session/" + nonce + "?to=" + pageKey, and "&ext=1" for a
// page that opens in the browser. Both words must pass isAddressWord.
std::string sessionAddress(const std::string& siteHost, const std::string& nonce, const std::string& pageKey,
                           bool external);

// What the hand-off reply gives: the page to open, or, when there is none, the toast that says why.
struct HandoffOutcome {
  std::optional<core::events::OpenEmbedded> open;
  std::string toast;
};
// `completed`: the request got a status and a whole body. Only a 200 with an object whose
// "nonce" is an address word opens the page.
HandoffOutcome readHandoffReply(bool completed, unsigned status, const std::string& reply, const std::string& siteHost,
                                const std::string& pageKey, bool external);

}  // namespace varnok::page
