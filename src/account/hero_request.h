// A page "hero" command as the request it becomes: the quiz as a GET of its four answers, the
// other operations as POSTs of a JSON body with the token and the claim the launcher holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace varnok::account {

inline constexpr int kHeroQuizTimeoutMs = 10000;
inline constexpr int kHeroPostTimeoutMs = 15000;

struct HeroRequest {
  nlohmann::json context;  // {"op", "seq"}: echoed in the reply and the page's result
  bool post = false;       // false: a GET of `path`
  std::string path;        // with the query for the quiz
  std::string body;        // a POST's JSON body, compact
  int timeoutMs = 0;
};

// The request of a page payload, or nullopt when nothing is to be sent: an operation other than
// "state", "quiz", "check", "reserve", "bind" and "release", a payload that is not an object, or
// a quiz answer with a character other than an ASCII letter or digit. `token` and `claim` go
// into a POST's body when they are not empty.
std::optional<HeroRequest> heroRequestOf(const nlohmann::json& payload, const std::string& token,
                                         const std::string& claim);

}  // namespace varnok::account
