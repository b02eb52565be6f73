// Documents from outside parsed with bounds, and members of a JSON object read with defaults: a
// member that is missing or of another JSON type than the one asked for gives the default. Page
// payloads and documents from the site are read this way, never by throwing accessors.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace varnok::base {

// The deepest nesting of arrays and objects a document from the site may have. Its documents are
// a few levels deep; a deeper one is refused before anything walks or serialises it, as both
// recurse once per level.
inline constexpr int kMaxJsonDepth = 64;

// `text` as one whole JSON document, parsed without exceptions. A text that is not one document,
// holds a NUL byte anywhere (the parser would stop there and take what came before as the whole),
// or nests deeper than `maxDepth` gives a discarded value (is_discarded()).
nlohmann::json parseDocument(std::string_view text, int maxDepth = kMaxJsonDepth);

bool boolMember(const nlohmann::json& object, const char* name, bool fallback = false);
std::string stringMember(const nlohmann::json& object, const char* name, const std::string& fallback = {});
// Integers: a number of the document, truncated toward zero and clamped to the 64-bit range.
std::int64_t intMember(const nlohmann::json& object, const char* name, std::int64_t fallback = 0);
// The same number brought to 32 bits (saturating), then clamped to [min, max]; the fallback is
// clamped too.
int clampedIntMember(const nlohmann::json& object, const char* name, int min, int max, int fallback);
// A string member that is exactly (case-sensitive) one of `words`, else the fallback.
std::string wordMember(const nlohmann::json& object, const char* name, std::initializer_list<std::string_view> words,
                       const std::string& fallback = {});

}  // namespace varnok::base
