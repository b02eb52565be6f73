// Members of a JSON object read with defaults: a member that is missing or of another JSON type
// than the one asked for gives the default. Page payloads and documents from the site are read
// this way, never by throwing accessors.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace varnok::base {

bool boolMember(const nlohmann::json& object, const char* name, bool fallback = false);
std::string stringMember(const nlohmann::json& object, const char* name, const std::string& fallback = {});
// Integers: a number of the document, truncated toward zero and clamped to the 64-bit range.
std::int64_t intMember(const nlohmann::json& object, const char* name, std::int64_t fallback = 0);

}  // namespace varnok::base
