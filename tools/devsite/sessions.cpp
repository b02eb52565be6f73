/*
 * Hands out random keys for tokens, nonces and browser sessions and leads each back to a username,
 * with one mutex over the three maps. A nonce stores its token, not the user, so revoking the
 * token also ends the nonce. Browser sessions stand apart from tokens: they have no expiry here
 * and end through revokeUser.
 */
#include "devsite/sessions.h"

#include "devsite/site_crypto.h"

namespace varnok::devsite {

namespace {
constexpr std::size_t kTokenBytes = 32;
constexpr std::size_t kNonceBytes = 24;
constexpr std::size_t kCookieBytes = 32;

template <typename Map, typename Pred>
int eraseWhere(Map& map, Pred matches) {
  int removed = 0;
  for (auto it = map.begin(); it != map.end();) {
    if (matches(*it)) {
      // erase returns the next entry; advancing as well would skip one.
      it = map.erase(it);
      ++removed;
    } else {
      ++it;
    }
  }
  return removed;
}
// Takes no lock, so the caller must hold the mutex.
std::optional<std::string> userOf(const std::map<std::string, std::string>& map, const std::string& key) {
  auto it = map.find(key);
  if (key.empty() || it == map.end()) return std::nullopt;
  return it->second;
}

}  // namespace

SessionBook::SessionBook(Clock clock) : clock_(std::move(clock)) {}

std::string SessionBook::addKey(std::map<std::string, std::string>& map, std::size_t bytes,
                                const std::string& username) {
  // Drawn before the lock, so other requests do not wait for the generator.
  std::string key = randomHex(bytes);
  if (key.empty()) return {};
  std::lock_guard<std::mutex> lock(mutex_);
  map[key] = username;
  return key;
}

std::string SessionBook::issueToken(const std::string& username) { return addKey(tokens_, kTokenBytes, username); }

std::optional<std::string> SessionBook::userOfToken(const std::string& token) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return userOf(tokens_, token);
}

int SessionBook::revokeToken(const std::string& token) {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(tokens_.erase(token));
}

// Browser sessions are closed too, but the count covers tokens only.
int SessionBook::revokeUser(const std::string& username) {
  std::lock_guard<std::mutex> lock(mutex_);
  eraseWhere(browsers_, [&](const auto& entry) { return entry.second == username; });
  return eraseWhere(tokens_, [&](const auto& entry) { return entry.second == username; });
}

std::string SessionBook::issueNonce(const std::string& token) {
  std::string nonce = randomHex(kNonceBytes);
  std::lock_guard<std::mutex> lock(mutex_);
  if (nonce.empty() || token.empty() || !tokens_.count(token)) return {};
  std::int64_t now = clock_();
  // Unused nonces are swept out here, so the map does not grow with each one abandoned.
  eraseWhere(nonces_, [now](const auto& entry) { return entry.second.expiresMs <= now; });
  nonces_[nonce] = Nonce{token, now + kNonceLifetimeMs};
  return nonce;
}

std::optional<std::string> SessionBook::takeNonce(const std::string& nonce) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = nonces_.find(nonce);
  if (it == nonces_.end()) return std::nullopt;
  Nonce taken = it->second;
  // Erased before the checks, so that a refused nonce is spent as well.
  nonces_.erase(it);
  auto owner = tokens_.find(taken.token);
  // The token is looked up again because it may have been revoked since the nonce was issued.
  if (taken.expiresMs <= clock_() || owner == tokens_.end()) return std::nullopt;
  return owner->second;
}

std::string SessionBook::openBrowserSession(const std::string& username) {
  return addKey(browsers_, kCookieBytes, username);
}

std::optional<std::string> SessionBook::userOfBrowserSession(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return userOf(browsers_, id);
}

}  // namespace varnok::devsite
