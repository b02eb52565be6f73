// Packs one game file into its gzip copy for the patch server, measuring on the way what the
// file list records: the size, the packed size, the CRC-32 of the original and the SHA-256 of
// the packed bytes.
#pragma once

#include <cstdint>
#include <string>

namespace varnok::publish {

struct PackedFile {
  std::int64_t size = 0;
  std::int64_t packedSize = 0;
  std::string crc32;   // 8 upper-case hex digits (zlib's CRC-32)
  std::string sha256;  // 64 lower-case hex digits of the packed file
};

// Writes `target` (which must not exist yet) as gzip at level 9 and fsyncs it. False with
// `error` when the source cannot be read or the target cannot be written; a partial target is
// removed.
bool packFile(const std::string& source, const std::string& target, PackedFile& result, std::string& error);

// 64 lower-case hex digits.
std::string sha256Hex(const std::string& bytes);

}  // namespace varnok::publish
