// Comparing the game folder with a signed file list: each local file is judged by its size and
// CRC-32, and the entries that must be fetched are marked. Also the path rules the session uses
// to decide which files of the full-install set it may restore on its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "patcher/file_list.h"
#include "patcher/pass_types.h"

namespace varnok::patcher {

struct VerifyResult {
  std::int32_t openFailures = 0;  // entries whose local file exists but cannot be opened
  std::int32_t needCount = 0;     // entries marked needsDownload
  std::int64_t needBytes = 0;     // sum of their packedSize
};

// gameFolder + "/" + the list path with every "\" turned into "/".
std::string localPath(const std::string& gameFolder, std::string_view listPath);

// "\" turned into "/" and ASCII capitals lowered, for comparing list paths.
std::string normalizePath(std::string_view path);

// Files the player owns (settings, logs, marks): under "userdata/", "mark/" or "lib/log/", or
// ending in ".ini", ".cfg" or ".txt" after at least one other character.
bool isPreserved(const ManifestEntry& entry);

// The local path exists as a file (not a folder).
bool existsLocally(const std::string& gameFolder, const ManifestEntry& entry);

// Eight upper-case hex digits.
std::string crc32Hex(std::uint32_t crc);

// The standard CRC-32 (zlib's) of more bytes, starting from 0 for a new stream.
std::uint32_t crc32Update(std::uint32_t crc, const void* data, std::size_t size);

// Threads a scan checks files on: one per processor, at most 8.
unsigned defaultVerifyThreads();

// Marks every entry whose local file is missing (or a folder), has another length or another
// CRC-32; an entry whose file cannot be opened is `failed` with "could not open for verification"
// and not marked. Changes nothing on disk. The files are checked on `threads` threads (at most 8,
// no more than there are entries; the calling thread checks files too while it waits for one),
// but marks, results, the current file name and the file index follow the list's order, as in a scan of one file after the other. False when the session was
// stopped; the results then hold the entries done so far, and no check is left running.
bool verifyFiles(const PassContext& pass, std::vector<ManifestEntry>& list, VerifyResult& result,
                 unsigned threads = defaultVerifyThreads());

}  // namespace varnok::patcher
