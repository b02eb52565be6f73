/*
 * Splits a hero reply into records and fields and reads numbers from them without throwing on
 * malformed digits.
 */
#include "account/hero_records.h"

#include <limits>

namespace varnok::account {

std::vector<HeroRecord> heroRecords(std::string_view body) {
  std::vector<HeroRecord> records;
  while (!body.empty()) {
    const std::size_t end = body.find('\n');
    const std::string_view line = body.substr(0, end);
    body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
    if (line.empty()) continue;
    HeroRecord fields;
    // Runs at least once per line, so each record has a first field; "hold\t\t1" gives "hold", ""
    // and "1".
    for (std::string_view rest = line;;) {
      const std::size_t tab = rest.find('\t');
      fields.emplace_back(rest.substr(0, tab));
      if (tab == std::string_view::npos) break;
      rest = rest.substr(tab + 1);
    }
    records.push_back(std::move(fields));
  }
  return records;
}

std::int64_t leadingInt64(std::string_view field) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') break;
    const int digit = c - '0';
    // Tested before multiplying, as signed overflow is undefined: after 922337203685477580 a digit
    // 7 still fits, while 8 returns kMax.
    if (value > (kMax - digit) / 10) return kMax;
    value = value * 10 + digit;
  }
  return value;
}

int leadingInt(std::string_view field) {
  const std::int64_t value = leadingInt64(field);
  constexpr std::int64_t kMax = std::numeric_limits<int>::max();
  return static_cast<int>(value > kMax ? kMax : value);
}

}  // namespace varnok::account
