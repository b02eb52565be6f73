// The sign-in exchange with the launcher API as plain values: the request body, the result the
// worker hands to the UI thread, and the user object the page shows. Replies and results are
// read member by member with defaults: a member of the wrong type reads as its default, so a
// strange reply never throws.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/settings.h"
#include "core/ui_events.h"

namespace varnok::account {

inline constexpr int kAccountTimeoutMs = 15000;

inline constexpr char kUnreachableMessage[] = "Login service unreachable. Check your connection and try again.";
inline constexpr char kCredentialsMessage[] = "Sign-in failed. Check your username and password.";
inline constexpr char kUnavailableMessage[] = "Login service unavailable right now. Try again later.";
inline constexpr char kFailedMessage[] = "Sign-in failed.";

// {"username","password","remember"}, compact.
std::string signInRequestBody(const std::string& username, const std::string& password, bool remember);

// What a POST to the login path gave.
struct SignInReply {
  bool completed = false;  // a status and the whole body arrived
  unsigned status = 0;
  std::string body;
};

// What the sign-in worker hands to the UI thread.
struct SignInResult {
  bool ok = false;
  bool remember = false;
  // On success: the account's name (`typedName` for a reply without a "name" string), its
  // balance, its picture (may be empty) and the session token (may be empty).
  std::string name;
  std::int64_t coins = 0;
  std::string avatarUrl;
  std::string token;
  std::string message;  // otherwise: why, for the page
};
SignInResult signInResult(const SignInReply& reply, const std::string& typedName, bool remember);

// The sign-in worker's result, posted to the UI thread.
struct LoginResult {
  static constexpr unsigned kId = core::events::idOf(core::events::EventId::LoginResult);
  SignInResult result;
};

// The "setUser" object of a successful result: "name", "coins" (32-bit) and "avatarUrl" when
// non-empty.
nlohmann::json userOfResult(const SignInResult& result);

// The "setUser" value of the stored account, or null when no user is stored. "hasToken" says
// whether the session or the stored token can make authenticated calls.
nlohmann::json storedUser(const core::Settings& settings, const std::string& sessionToken);

}  // namespace varnok::account
