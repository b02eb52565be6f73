/*
 * Builds a sendable request from a JSON payload in a single pass: the operation name picks the
 * branch, and each refusal returns nothing at all instead of a half-filled request. It performs no
 * I/O and keeps no state, so the same arguments give the same result.
 */
#include "account/hero_request.h"

#include <algorithm>
#include <array>

#include "base/json_members.h"
#include "base/product.h"

namespace varnok::account {
namespace {

using nlohmann::json;

constexpr std::array<const char*, 4> kQuizKeys = {"play", "range", "role", "power"};
constexpr std::array<const char*, 5> kPostOps = {"state", "check", "reserve", "bind", "release"};

// Compares against explicit ranges, so the locale plays no part and a byte of 0x80 or above, as in
// a UTF-8 accented letter, fails. Empty text passes.
bool asciiAlnum(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

}  // namespace

std::optional<HeroRequest> heroRequestOf(const json& payload, const std::string& token, const std::string& claim) {
  if (!payload.is_object()) return std::nullopt;
  const std::string op = base::stringMember(payload, "op");
  HeroRequest request;
  request.context = {{"op", op}, {"seq", base::intMember(payload, "seq", 0)}};
  request.path = std::string(base::product::kHeroApiPrefix) + op;

  if (op == "quiz") {
    // The answers go into the query as they are: only letters and digits need no escaping.
    request.path += "?";
    for (const char* key : kQuizKeys) {
      const std::string answer = base::stringMember(payload, key);
      if (!asciiAlnum(answer)) return std::nullopt;
      // With "play" answered "a1" this appends "play=a1&"; the last pair keeps its trailing "&"
      // too.
      request.path += std::string(key) + "=" + answer + "&";
    }
    request.timeoutMs = kHeroQuizTimeoutMs;
    return request;
  }
  // The operation is already part of the path here; returning drops it, so a POST path ends only
  // in a listed name.
  if (std::find(kPostOps.begin(), kPostOps.end(), op) == kPostOps.end()) return std::nullopt;

  json body = json::object();
  if (!token.empty()) body["token"] = token;
  if (!claim.empty()) body["claim"] = claim;
  if (op == "check" || op == "reserve") body["name"] = base::stringMember(payload, "name");
  if (op == "reserve") {
    body["job"] = base::intMember(payload, "job", 0);
    body["gender"] = base::intMember(payload, "gender", 0);
  }
  request.post = true;
  // The replace handler puts U+FFFD in place of invalid UTF-8, where the default one would throw.
  request.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  request.timeoutMs = kHeroPostTimeoutMs;
  return request;
}

}  // namespace varnok::account
