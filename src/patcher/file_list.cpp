#include "patcher/file_list.h"

#include "base/ascii_case.h"
#include "patcher/version_document.h"

namespace varnok::patcher {

std::vector<std::string_view> splitAtTabs(std::string_view line) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (start <= line.size()) {
    size_t end = line.find('\t', start);
    if (end == std::string_view::npos) end = line.size();
    // An empty column does not hold its place: "a\t\t5" gives the two pieces "a" and "5", so later
    // columns move left.
    if (end > start) pieces.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

std::int64_t addSizes(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // A sum overflows only when both operands have the same sign, so the sign of `b` alone tells
  // which end was passed.
  return b > 0 ? INT64_MAX : INT64_MIN;
}

bool isSafeManifestPath(std::string_view path) {
  if (path.find_first_not_of(" \t\r\n") == std::string_view::npos) return false;
  // The blank test above has already turned away an empty path, so path[0] exists.
  if (path[0] == '/' || path[0] == '\\') return false;
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7F || c == ':') return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    // Only a whole component counts: "a/../b" is refused, while "a..b/c" passes.
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

std::optional<FileList> parseFileList(std::string_view text) {
  FileList list;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line == "\r") continue;

    std::vector<std::string_view> pieces = splitAtTabs(line);
    if (pieces.size() < 5) continue;
    if (!isSafeManifestPath(pieces[0])) return std::nullopt;
    ManifestEntry entry;
    entry.path = std::string(pieces[0]);
    entry.size = readManifestSize(pieces[1]);
    entry.packedSize = readManifestSize(pieces[2]);
    entry.crc32 = base::upperAscii(pieces[3]);
    // A "\r" of a CRLF line sits after the 64 digits and falls away with the cut.
    entry.sha256 = std::string(pieces[4].substr(0, 64));
    list.totalSize = addSizes(list.totalSize, entry.size);
    list.entries.push_back(std::move(entry));
  }
  return list;
}

}  // namespace varnok::patcher
