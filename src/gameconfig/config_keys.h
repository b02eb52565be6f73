// The game's settings keys in "UserData/kaldor.cfg": the 17 keys the launcher edits, in the order
// it validates them and appends missing ones, with their types, defaults and ranges, and how a
// value text reads by its type.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace varnok::gameconfig {

enum class ValueType {
  Integer,      // base-10, clamped to 32 bits
  Byte,         // an integer of which the game keeps the low 8 bits, signed
  NonzeroFlag,  // 1 for any non-zero integer
  OneFlag,      // 1 only for exactly 1
  Volume,       // a decimal, or an old-style level 0…5 without a "."
};

struct ConfigKey {
  const char* name;
  int tabs;  // between the key and its value on a line the launcher appends
  ValueType type;
  double defaultValue;
  double min;
  double max;
};

inline constexpr std::size_t kKeyCount = 17;
const std::array<ConfigKey, kKeyCount>& configKeys();

// The index of a key in configKeys(), compared exactly; -1 for another name.
int keyIndex(std::string_view name);

// A text read as the C library's strtol reads base 10 (leading whitespace and a sign, up to the
// first other character, 0 when nothing is readable), clamped to the 32-bit signed range.
long long readInteger(std::string_view text);
// A value text read by the key's type, as the game reads it. A volume is narrowed to single
// precision; the integer types give whole numbers.
double readValue(ValueType type, std::string_view text);

}  // namespace varnok::gameconfig
