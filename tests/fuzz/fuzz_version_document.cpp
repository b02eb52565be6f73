// The signed version document ("latest.txt") as the patch session reads it once its signature
// verified: the target calls the parser directly, as a signature over random bytes never holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "patcher/version_document.h"

namespace {

using varnok::patcher::DocumentKeys;

// The number rule written the slow way: blanks, a sign, digits; 0 past `largest` or without
// digits.
std::int64_t expectedNumber(std::string_view text, unsigned __int128 largest) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  unsigned __int128 value = 0;
  bool digits = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    digits = true;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
    if (value > largest + 1) return 0;
  }
  if (!digits || value > largest + (negative ? 1 : 0)) return 0;
  return negative ? -static_cast<std::int64_t>(value - 1) - 1 : static_cast<std::int64_t>(value);
}

std::size_t lineCount(std::string_view text) {
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n';
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  FUZZ_CHECK(varnok::patcher::readManifestNumber(text) == expectedNumber(text, INT32_MAX));
  FUZZ_CHECK(varnok::patcher::readManifestSize(text) == expectedNumber(text, INT64_MAX));

  DocumentKeys keys;
  std::string error;
  const bool parsed = varnok::patcher::parseVersionDocument(text, keys, error);
  if (!parsed) {
    // "<reason> on line #N", N a line of the document.
    const std::size_t mark = error.rfind(" on line #");
    FUZZ_CHECK(mark != std::string::npos && mark > 0);
    const std::string number = error.substr(mark + 10);
    FUZZ_CHECK(!number.empty() && number.find_first_not_of("0123456789") == std::string::npos);
    const unsigned long long line = std::stoull(number);
    FUZZ_CHECK(line >= 1 && line <= lineCount(text));
  } else {
    FUZZ_CHECK(error.empty());
    for (const auto& [key, value] : keys) {
      // Keys and values are trimmed; no value holds a line break of its own.
      FUZZ_CHECK(key.find('\n') == std::string::npos && value.find('\n') == std::string::npos);
      FUZZ_CHECK(value.find('#') == std::string::npos);
    }
  }

  varnok::patcher::VersionInfo info;
  std::string readError;
  const bool read = varnok::patcher::readVersionInfo(text, info, readError);
  FUZZ_CHECK(read == parsed && readError == error);
  if (read) {
    auto valueOf = [&keys](const char* key) {
      auto it = keys.find(key);
      return it == keys.end() ? std::string() : it->second;
    };
    FUZZ_CHECK(info.gameVersion == expectedNumber(valueOf("game_version"), INT32_MAX));
    FUZZ_CHECK(info.launcherVersion == expectedNumber(valueOf("launcher_version"), INT32_MAX));
    FUZZ_CHECK(info.launcherSize == expectedNumber(valueOf("launcher_size"), INT32_MAX));
    FUZZ_CHECK(info.baseVersion == expectedNumber(valueOf("base_version"), INT32_MAX));
    FUZZ_CHECK(info.launcherChecksum == valueOf("launcher_checksum"));
  }
  return 0;
}
