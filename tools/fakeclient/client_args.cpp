/*
 * Sorts the launcher's arguments into a crash-resume pid, a hero and a list of leftovers. Each
 * argument is matched by prefix and its remainder parsed strictly; a known prefix with a bad value
 * ends up among the leftovers like an unknown argument.
 */
#include "client_args.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "base/product.h"

namespace fakeclient {
namespace {

// References keep the array type, so sizeof below gives the text's length plus its NUL; a plain
// auto would decay to a pointer.
constexpr const auto& kCrashResume = varnok::base::product::kCrashResumeArg;
constexpr const auto& kHero = varnok::base::product::kHeroArg;

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// A whole decimal number with an optional leading '-'; nothing else around it.
std::optional<long long> wholeNumber(const std::string& text) {
  if (text.empty() || text.front() == '+' || text.front() == ' ') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  // errno catches overflow, and the end check catches "12x" as well as a lone "-", where nothing
  // is converted.
  if (errno != 0 || end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> parsePid(const std::string& text) {
  auto value = wholeNumber(text);
  // Zero and negatives are refused, and the upper bound keeps the cast below from wrapping.
  if (!value || *value <= 0 || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

std::optional<HeroArg> parseHero(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = text.find(',', start);
    // Empty parts are kept, so "1,0,,x" has four parts and fails on its empty name, while a comma
    // inside a name makes five and fails on the count.
    parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (parts.size() != 4 || parts[2].empty() || parts[3].empty()) return std::nullopt;
  auto job = wholeNumber(parts[0]);
  auto gender = wholeNumber(parts[1]);
  if (!job || !gender) return std::nullopt;
  return HeroArg{*job, *gender, parts[2], parts[3]};
}

}  // namespace

ClientArgs parseClientArgs(const std::vector<std::string>& args) {
  ClientArgs out;
  for (const auto& arg : args) {
    if (startsWith(arg, kCrashResume)) {
      if (auto pid = parsePid(arg.substr(sizeof kCrashResume - 1))) {
        // When an option is repeated, the last valid value wins; a later malformed one leaves it
        // in place.
        out.crashResumePid = pid;
        continue;
      }
    } else if (startsWith(arg, kHero)) {
      if (auto hero = parseHero(arg.substr(sizeof kHero - 1))) {
        out.hero = hero;
        continue;
      }
    }
    out.ignored.push_back(arg);
  }
  return out;
}

}  // namespace fakeclient
