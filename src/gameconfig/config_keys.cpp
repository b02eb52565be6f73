/*
 * Holds the table of settings keys and turns value texts into numbers. readValue picks the reading
 * by type: the integer and flag types go through readInteger, and a volume goes through
 * readDecimal when it has a point. Numbers are read up to the first character that does not fit,
 * so malformed text gives a shorter number or 0, not an error.
 */
#include "gameconfig/config_keys.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

namespace varnok::gameconfig {

namespace {

// Each row gives name, tabs, type, default, minimum and maximum. The row's position is the index
// keyIndex returns, so moving a row changes that index as well as the order of validation.
constexpr std::array<ConfigKey, kKeyCount> kKeys{{
    {"WIDTH", 6, ValueType::Integer, 1024, 800, 16384},
    {"HEIGHT", 6, ValueType::Integer, 768, 600, 16384},
    {"BPP", 6, ValueType::Integer, 32, 16, 32},
    {"FREQUENCY", 5, ValueType::Integer, 0, 0, 1000},
    {"SOFTWARE_CURSOR", 3, ValueType::NonzeroFlag, 0, 0, 1},
    {"MUSIC_VOLUME", 4, ValueType::Volume, 1.0, 0.0, 1.0},
    {"VOICE_VOLUME", 4, ValueType::Byte, 5, 0, 5},
    {"GAMMA", 6, ValueType::Integer, 3, 0, 4},
    {"FOG_MODE_ON", 3, ValueType::OneFlag, 0, 0, 1},
    {"WINDOWED", 4, ValueType::OneFlag, 0, 0, 1},
    {"EFFECT_LEVEL", 4, ValueType::Integer, 0, 0, 4},
    {"DROP_ITEM_LEVEL", 3, ValueType::Integer, 0, 0, 4},
    {"PET_STATUS", 5, ValueType::OneFlag, 0, 0, 1},
    {"NPC_NAME_STATUS", 3, ValueType::OneFlag, 0, 0, 1},
    {"USE_DEFAULT_IME", 3, ValueType::OneFlag, 0, 0, 1},
    {"SHADOW_TARGET_LEVEL", 2, ValueType::Integer, 3, 0, 3},
    {"SHADOW_QUALITY_LEVEL", 2, ValueType::Integer, 2, 0, 2},
}};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The longest prefix of `text` that reads as a decimal in fixed or exponent notation, after
// leading whitespace and one "+". Hexadecimal, "inf" and "nan" are no part of the game's format.
std::string decimalPrefix(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  if (i < text.size() && text[i] == '+') ++i;
  const std::size_t start = i;
  if (i < text.size() && text[i] == '-') ++i;
  // Counts digits on both sides of the point, so ".5" and "5." are numbers but "." or "-" alone is
  // not.
  std::size_t digits = 0;
  while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return {};
  // The end moves past an exponent only once it has a digit: "1.5e+" reads as "1.5", "1.5e+2" in
  // full.
  std::size_t end = i;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i < text.size() && isDigit(text[i])) {
      while (i < text.size() && isDigit(text[i])) ++i;
      end = i;
    }
  }
  return std::string(text.substr(start, end - start));
}

// strtod in the "C" locale: the page's process runs in the player's locale, whose decimal
// separator may be a comma.
double readDecimal(std::string_view text) {
  const std::string number = decimalPrefix(text);
  if (number.empty()) return 0;
  // Created on the first call and kept for the life of the process.
  static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return ::strtod_l(number.c_str(), nullptr, cLocale);
}

}  // namespace

const std::array<ConfigKey, kKeyCount>& configKeys() { return kKeys; }

int keyIndex(std::string_view name) {
  for (std::size_t i = 0; i < kKeys.size(); ++i)
    if (name == kKeys[i].name) return static_cast<int>(i);
  return -1;
}

long long readInteger(std::string_view text) {
  const std::string copy(text);  // strtoll needs the terminating NUL
  const long long value = std::strtoll(copy.c_str(), nullptr, 10);
  constexpr long long kMin = std::numeric_limits<std::int32_t>::min();
  constexpr long long kMax = std::numeric_limits<std::int32_t>::max();
  // strtoll already stops at the 64-bit limits on overflow, so the clamp holds for longer numbers
  // too: "99999999999" gives 2147483647.
  return value < kMin ? kMin : value > kMax ? kMax : value;
}

double readValue(ValueType type, std::string_view text) {
  switch (type) {
    case ValueType::Integer:
      return static_cast<double>(readInteger(text));
    case ValueType::Byte:
      // The low byte is reinterpreted as signed: 261 becomes 5, and 200 becomes -56.
      return static_cast<std::int8_t>(static_cast<std::uint8_t>(readInteger(text) & 0xFF));
    case ValueType::NonzeroFlag:
      return readInteger(text) != 0 ? 1 : 0;
    case ValueType::OneFlag:
      // "2" is off here, though it is on for a NonzeroFlag.
      return readInteger(text) == 1 ? 1 : 0;
    case ValueType::Volume: {
      // The point alone tells the two notations apart: "1.0" is full volume, while "1" is level 1
      // of 5.
      if (text.find('.') != std::string_view::npos) return static_cast<float>(readDecimal(text));
      const long long level = readInteger(text);
      // Level 0 must be silent, but the formula below would give 0.1 for it.
      if (level == 0) return 0;
      // A logarithmic scale: level 5 gives 10^0 = 1.0, and level 1 gives 10^-0.8, about 0.158.
      return static_cast<float>(std::pow(10.0, static_cast<double>(level) / 5.0 - 1.0));
    }
  }
  return 0;
}

}  // namespace varnok::gameconfig
