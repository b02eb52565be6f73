#include "account/sign_in.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/json_members.h"

namespace varnok::account {

using nlohmann::json;

std::string signInRequestBody(const std::string& username, const std::string& password, bool remember) {
  return json{{"username", username}, {"password", password}, {"remember", remember}}.dump(
      -1, ' ', false, json::error_handler_t::replace);
}

namespace {

// The server's own text of a refused sign-in: "message", else "error", when a string.
std::string refusalMessage(const json& reply) {
  // contains() is false for anything but an object, so the const operator[], which must not be
  // given a missing key, runs only when the key exists.
  if (reply.contains("message") && reply["message"].is_string()) return reply["message"].get<std::string>();
  return base::stringMember(reply, "error");
}

}  // namespace

SignInResult signInResult(const SignInReply& reply, const std::string& typedName, bool remember) {
  SignInResult result;
  result.remember = remember;
  if (!reply.completed) {
    result.message = kUnreachableMessage;
    return result;
  }
  const json doc = base::parseDocument(reply.body);
  if (reply.status == 200 && doc.is_object() && base::boolMember(doc, "ok")) {
    result.ok = true;
    result.name = base::stringMember(doc, "name", typedName);
    result.coins = base::intMember(doc, "coins");
    result.avatarUrl = base::stringMember(doc, "avatarUrl");
    result.token = base::stringMember(doc, "token");
    return result;
  }
  if (reply.status == 401 || reply.status == 422) {
    const std::string message = refusalMessage(doc);
    result.message = message.empty() ? kCredentialsMessage : message;
    return result;
  }
  result.message = kUnavailableMessage;
  return result;
}

json userOfResult(const SignInResult& result) {
  json user = {{"name", result.name},
               {"coins", std::clamp<std::int64_t>(result.coins, std::numeric_limits<std::int32_t>::min(),
                                                  std::numeric_limits<std::int32_t>::max())}};
  if (!result.avatarUrl.empty()) user["avatarUrl"] = result.avatarUrl;
  return user;
}

json storedUser(const core::Settings& settings, const std::string& sessionToken) {
  if (settings.user.empty()) return nullptr;
  json user = {{"name", settings.user}, {"coins", settings.coins}};
  if (!settings.avatar.empty()) user["avatarUrl"] = settings.avatar;
  user["hasToken"] = !sessionToken.empty() || !settings.token.empty();
  return user;
}

}  // namespace varnok::account
