// The hero API's reply text: one record per line ("\n"), fields separated by TAB, the first
// record "OK" or "ERR". Numbers in it are read as their leading decimal digits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnok::account {

using HeroRecord = std::vector<std::string>;

// The records of a reply, in order; a line without fields (an empty one) is skipped. A line
// ending in "\r\n" keeps the "\r" in its last field, as the server's lines end at "\n" alone.
std::vector<HeroRecord> heroRecords(std::string_view body);

// The leading decimal digits of a field (no sign, no spaces), 0 when there are none; a value past
// the type's range saturates.
std::int64_t leadingInt64(std::string_view field);
int leadingInt(std::string_view field);

}  // namespace varnok::account
