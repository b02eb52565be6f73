/*
 * Maps a request path to a real file below a root folder and turns a Range header into byte
 * offsets. The two entry points are independent and keep no state. A path is vetted twice: first
 * as text, segment by segment, then by resolving root and target through the file system and
 * comparing them. The range parser works from the file's size, so the file has to be measured
 * first.
 */
#include "devsite/static_tree.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdlib>
#include <memory>

namespace varnok::devsite {
namespace {

// realpath allocates its result when given no buffer, hence the free deleter; it fails when a
// component of the path does not exist.
std::optional<std::string> realPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// from_chars stops at the first non-digit, so the end check refuses "12x"; it does accept a minus
// sign, which the last test refuses.
bool parseNumber(std::string_view text, std::int64_t& value) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= 0;
}

}  // namespace

std::optional<std::string> resolveInTree(const std::string& root, const std::string& relative) {
  if (root.empty() || relative.find('\0') != std::string::npos) return std::nullopt;
  std::string_view rest = relative;
  if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  const std::string inside(rest);
  while (true) {
    std::size_t cut = rest.find('/');
    std::string_view segment = rest.substr(0, cut);
    // "a//b" and "a/" fail here too, as both yield an empty segment.
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  auto base = realPath(root);
  auto target = realPath(root + "/" + inside);
  // The added "/" keeps a sibling out: for the root "/srv/a" the file "/srv/ab/x" must not match.
  if (!base || !target || target->rfind(*base + "/", 0) != 0) return std::nullopt;
  struct stat st {};
  if (::stat(target->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return target;
}

RangeAnswer parseRangeHeader(const std::string& value, std::int64_t size, ByteRange& range) {
  std::string_view spec = value;
  if (spec.rfind("bytes=", 0) != 0) return RangeAnswer::Whole;
  spec.remove_prefix(6);
  std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos || spec.find(',') != std::string_view::npos) return RangeAnswer::Whole;
  std::string_view head = spec.substr(0, dash), tail = spec.substr(dash + 1);
  std::int64_t first = 0, last = 0;
  if (head.empty()) {  // the last `tail` bytes
    if (!parseNumber(tail, last)) return RangeAnswer::Whole;
    if (last == 0 || size == 0) return RangeAnswer::Unsatisfiable;
    // For 1000 bytes "-200" gives 800 to 999; a suffix longer than the file gives all of it.
    range = {last >= size ? 0 : size - last, size - 1};
    return RangeAnswer::Partial;
  }
  if (!parseNumber(head, first)) return RangeAnswer::Whole;
  if (tail.empty()) {
    last = size - 1;
  } else if (!parseNumber(tail, last) || last < first) {
    return RangeAnswer::Whole;
  }
  // Also catches every "N-" on an empty file, where last is -1.
  if (first >= size) return RangeAnswer::Unsatisfiable;
  range = {first, last >= size ? size - 1 : last};
  return RangeAnswer::Partial;
}

}  // namespace varnok::devsite
