#include "base/json_members.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace varnok::base {

nlohmann::json parseDocument(std::string_view text, int maxDepth) {
  const nlohmann::json discarded(nlohmann::json::value_t::discarded);
  if (text.find('\0') != std::string_view::npos) return discarded;
  // The parser itself keeps its nesting on the heap; once a level is too deep nothing more is
  // kept, and the result is thrown away.
  bool tooDeep = false;
  nlohmann::json doc = nlohmann::json::parse(
      text.begin(), text.end(),
      [&tooDeep, maxDepth](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        if (depth > maxDepth) tooDeep = true;
        return !tooDeep;
      },
      false);
  if (tooDeep) return discarded;
  return doc;
}

bool boolMember(const nlohmann::json& payload, const char* name, bool fallback) {
  auto it = payload.find(name);
  return it != payload.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::string stringMember(const nlohmann::json& payload, const char* name, const std::string& fallback) {
  auto it = payload.find(name);
  return it != payload.end() && it->is_string() ? it->get<std::string>() : fallback;
}

std::int64_t intMember(const nlohmann::json& payload, const char* name, std::int64_t fallback) {
  auto it = payload.find(name);
  if (it == payload.end() || !it->is_number()) return fallback;
  if (it->is_number_integer()) {
    // Unsigned numbers also count as integers, so they are split off here: above the signed
    // maximum a direct conversion would turn negative.
    if (it->is_number_unsigned()) {
      auto value = it->get<std::uint64_t>();
      return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                 ? std::numeric_limits<std::int64_t>::max()
                 : static_cast<std::int64_t>(value);
    }
    return it->get<std::int64_t>();
  }
  double value = std::trunc(it->get<double>());
  if (std::isnan(value)) return fallback;
  // The constant is 2^63, one above the largest 64-bit value, which a double cannot hold exactly.
  // Casting a double outside the range is undefined, so both ends are caught first.
  if (value >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

int clampedIntMember(const nlohmann::json& payload, const char* name, int min, int max, int fallback) {
  std::int64_t value = intMember(payload, name, fallback);
  // Saturate before narrowing: 4294967301 would otherwise become 5 and could pass as in range. The
  // caller must give min <= max.
  value = std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  return std::clamp(static_cast<int>(value), min, max);
}

std::string wordMember(const nlohmann::json& payload, const char* name, std::initializer_list<std::string_view> words,
                       const std::string& fallback) {
  auto it = payload.find(name);
  if (it == payload.end() || !it->is_string()) return fallback;
  const auto& word = it->get_ref<const std::string&>();
  return std::find(words.begin(), words.end(), word) != words.end() ? word : fallback;
}

}  // namespace varnok::base
