#include "account/sign_in.h"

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
  if (reply.contains("message") && reply["message"].is_string()) return reply["message"].get<std::string>();
  return base::stringMember(reply, "error");
}

}  // namespace

json signInResult(const SignInReply& reply, const std::string& typedName, bool remember) {
  json result = {{"remember", remember}, {"ok", false}};
  if (!reply.completed) {
    result["message"] = kUnreachableMessage;
    return result;
  }
  const json doc = base::parseDocument(reply.body);
  if (reply.status == 200 && doc.is_object() && base::boolMember(doc, "ok")) {
    result["ok"] = true;
    result["name"] = base::stringMember(doc, "name", typedName);
    result["coins"] = base::intMember(doc, "coins");
    const std::string avatar = base::stringMember(doc, "avatarUrl");
    if (!avatar.empty()) result["avatarUrl"] = avatar;
    const std::string token = base::stringMember(doc, "token");
    if (!token.empty()) result["token"] = token;
    return result;
  }
  if (reply.status == 401 || reply.status == 422) {
    const std::string message = refusalMessage(doc);
    result["message"] = message.empty() ? kCredentialsMessage : message;
    return result;
  }
  result["message"] = kUnavailableMessage;
  return result;
}

json userOfResult(const json& result) {
  json user = {{"name", base::stringMember(result, "name")},
               {"coins", base::clampedIntMember(result, "coins", std::numeric_limits<std::int32_t>::min(),
                                                std::numeric_limits<std::int32_t>::max(), 0)}};
  const std::string avatar = base::stringMember(result, "avatarUrl");
  if (!avatar.empty()) user["avatarUrl"] = avatar;
  return user;
}

json storedUser(const shell::Settings& settings, const std::string& sessionToken) {
  if (settings.user.empty()) return nullptr;
  json user = {{"name", settings.user}, {"coins", settings.coins}};
  if (!settings.avatar.empty()) user["avatarUrl"] = settings.avatar;
  user["hasToken"] = !sessionToken.empty() || !settings.token.empty();
  return user;
}

}  // namespace varnok::account
