// Turning the local copy of an earlier version's file into this version's with a downloaded
// delta: zstd with the old file as the frame's prefix, streamed into the ".new" file and checked
// against both signed lists on the way.
#pragma once

#include <cstdint>
#include <string>

#include "patcher/delta_list.h"

namespace varnok::patcher {

enum class DeltaApplyResult {
  Ok,
  Mismatch,  // a damaged delta, another base, or a result that is not the listed file
  Failed,    // the base or delta could not be read, or the output written (errno in `error`)
};

// Applies `deltaName` to `baseName` into `outputName` (created anew with `mode`), all three in the
// open folder `folder`, no link followed. The result must have `delta.resultSize` bytes, the
// SHA-256 `delta.resultSha256` and the CRC-32 `crc32` (the file list's, upper-case hex); the
// output stops at the listed size. A failed output is left for the caller to delete.
//
// Memory: the base file is read whole into a buffer of its size (the decoder refers back into
// it), and the decoder keeps a window of the result, at most the result's size; with the 64 KiB
// pieces in and out and zstd's own context (a few hundred KiB) that is base + result + under
// 1 MiB, at most 2 x kMaxDeltaFileBytes (512 MiB) for the largest files a delta is made for.
// Applies run one at a time in the process, so a pass never holds more than one such window.
DeltaApplyResult applyDelta(int folder, const std::string& baseName, const std::string& deltaName,
                            const std::string& outputName, const DeltaEntry& delta, const std::string& crc32,
                            unsigned mode, int& error);

}  // namespace varnok::patcher
