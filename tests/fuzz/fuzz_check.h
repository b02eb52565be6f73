// What the fuzz targets share: a check that ends the run as a crash (so that libFuzzer keeps
// the input that broke it) and the way a target cuts its input into pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// A property of the parser's result that must hold for every input.
#define FUZZ_CHECK(condition)                                                             \
  do {                                                                                    \
    if (!(condition)) {                                                                   \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                       \
    }                                                                                     \
  } while (false)

namespace varnok::fuzz {

// An input read from the front: bytes that choose, then fields that end at the byte 0x1E (the
// record separator, which no document of the launcher uses), then the rest. A seed is written
// the same way, so it stays readable.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

  // The next byte, 0 once the input is used up.
  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    const auto value = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return value;
  }
  // Up to the next 0x1E (which is dropped), or the rest.
  std::string field() {
    const std::size_t end = rest_.find('\x1e');
    std::string value(rest_.substr(0, end));
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    return value;
  }
  std::string rest() {
    std::string value(rest_);
    rest_ = {};
    return value;
  }

 private:
  std::string_view rest_;
};

}  // namespace varnok::fuzz
