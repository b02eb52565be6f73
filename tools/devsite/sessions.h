// Access tokens of the launcher API, one-time hand-off nonces and browser sessions, in memory.
// Thread-safe: every request thread shares one book.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace varnok::devsite {

class SessionBook {
 public:
  using Clock = std::function<std::int64_t()>;  // milliseconds
  // A nonce not used within this time is refused.
  static constexpr std::int64_t kNonceLifetimeMs = 5 * 60 * 1000;

  explicit SessionBook(Clock clock);

  // A new 32-byte hex token for the account; empty when the generator fails.
  std::string issueToken(const std::string& username);
  std::optional<std::string> userOfToken(const std::string& token) const;
  // Revokes one token, or every token (and browser session) of an account. Returns how many.
  int revokeToken(const std::string& token);
  int revokeUser(const std::string& username);

  // A one-time nonce bound to a valid token; empty when the token is not valid.
  std::string issueNonce(const std::string& token);
  // The account the nonce signs in, once: a second call, an unknown or expired nonce, and a
  // nonce whose token was revoked in the meantime give nothing.
  std::optional<std::string> takeNonce(const std::string& nonce);

  // A browser session for the account: the cookie value.
  std::string openBrowserSession(const std::string& username);
  std::optional<std::string> userOfBrowserSession(const std::string& id) const;

 private:
  struct Nonce {
    std::string token;
    std::int64_t expiresMs = 0;
  };
  // A new random key in the map for the account; empty when the generator fails.
  std::string addKey(std::map<std::string, std::string>& map, std::size_t bytes, const std::string& username);

  Clock clock_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> tokens_;    // token -> username
  std::map<std::string, Nonce> nonces_;          // nonce -> token
  std::map<std::string, std::string> browsers_;  // cookie -> username
};

}  // namespace varnok::devsite
