// The signed file list ("checksums.txt") of a version or of the full-install set: one line per
// game file with its size, packed size, CRC-32 and the SHA-256 of its packed copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnok::patcher {

struct ManifestEntry {
  std::string path;              // relative to the game folder, as written ("/" or "\" separators)
  std::int64_t size = 0;         // unpacked bytes, read as 64-bit
  std::int64_t packedSize = 0;   // bytes of the ".gz" copy, read as 64-bit
  std::string crc32;             // CRC-32 of the unpacked file, upper-cased on reading
  std::string sha256;            // SHA-256 of the ".gz" copy, at most 64 characters kept
  bool needsDownload = false;    // set by verification
  bool failed = false;           // set when the file could not be verified or written
  std::string reason;            // why it failed
};

struct FileList {
  std::vector<ManifestEntry> entries;  // in the order of the lines
  std::int64_t totalSize = 0;          // sum of every entry's size (addSizes)
};

// a + b, held at the ends of the 64-bit range: the sizes come from the list, and a list naming
// absurd sizes must not overflow a total.
std::int64_t addSizes(std::int64_t a, std::int64_t b);

// A list path the launcher may write under the game folder: not empty after trimming blanks,
// not absolute ("/" or "\" first), no ".." component between either kind of separator, no ":"
// (drive letters, alternate streams), no NUL or other control byte.
bool isSafeManifestPath(std::string_view path);

// The pieces of a list line between tabs; empty pieces are dropped (several tabs in a row count as
// one separator).
std::vector<std::string_view> splitAtTabs(std::string_view line);

// Lines split at "\n"; empty and "\r"-only lines skipped; pieces split at tabs with empty pieces
// dropped; lines of fewer than five pieces skipped, extra pieces ignored. nullopt when any entry
// names an unsafe path: such a list is refused as a whole.
std::optional<FileList> parseFileList(std::string_view text);

}  // namespace varnok::patcher
