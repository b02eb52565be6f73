/*
 * Maps list paths to local files, decides which belong to the player, and computes and prints
 * checksums. localPath keeps the letter case because the result is opened on disk; normalizePath
 * lowers it, so its result is for comparing paths, not for opening them.
 */
#include "patcher/verify.h"

#include <libdeflate.h>

#include <algorithm>

#include "base/ascii_case.h"
#include "base/files.h"

namespace varnok::patcher {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool endsAfterSomething(std::string_view text, std::string_view ending) {
  return text.size() > ending.size() && text.substr(text.size() - ending.size()) == ending;
}

}  // namespace

std::string localPath(const std::string& gameFolder, std::string_view listPath) {
  std::string path = gameFolder + "/";
  for (char c : listPath) path += c == '\\' ? '/' : c;
  return path;
}

std::string normalizePath(std::string_view path) {
  std::string out = base::lowerAscii(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// The rules are written in lower case with "/", so the path is normalized first:
// "UserData\Keys.dat" counts as preserved, while "data/userdata/keys.dat" does not, as folders
// match from the start.
bool isPreserved(const ManifestEntry& entry) {
  std::string path = normalizePath(entry.path);
  return startsWith(path, "userdata/") || startsWith(path, "mark/") || startsWith(path, "lib/log/") ||
         endsAfterSomething(path, ".ini") || endsAfterSomething(path, ".cfg") || endsAfterSomething(path, ".txt");
}

bool existsLocally(const std::string& gameFolder, const ManifestEntry& entry) {
  return base::files::fileExists(localPath(gameFolder, entry.path));
}

std::string crc32Hex(std::uint32_t crc) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(8, '0');
  // Filled from the right, lowest four bits first; digits not needed stay zero, so 0x1A2B gives
  // "00001A2B".
  for (int i = 7; i >= 0; --i, crc >>= 4) out[static_cast<std::size_t>(i)] = kHex[crc & 0xF];
  return out;
}

std::uint32_t crc32Update(std::uint32_t crc, const void* data, std::size_t size) {
  // libdeflate's CRC-32 is the same function as zlib's, about twice as fast here (carry-less
  // multiplication where the processor has it).
  return libdeflate_crc32(crc, data, size);
}

}  // namespace varnok::patcher
