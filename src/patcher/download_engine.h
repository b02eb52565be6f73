// The download engine: fetches each marked entry of a file list as its gzip-packed copy, checks
// the copy against the signed list, unpacks it beside the target and swaps it in. Several
// transfers are in flight at once, driven from the session thread; unpacking and swapping in
// run on a few helper threads meanwhile. Small packed copies are received into memory; larger ones
// are written to disk as they arrive, and their partial copies survive interruptions and are
// resumed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "patcher/delta_list.h"
#include "patcher/file_list.h"
#include "patcher/pass_types.h"

namespace varnok::patcher {

inline constexpr int kDownloadAttempts = 6;

// Transfers in flight at once: streams of one HTTP/2 connection, or as many HTTP/1.1
// connections. On loopback 4 to 16 install 5,000 small files in the same time (about 3 times
// faster than one at a time); on a real network each one in flight hides a round trip per file.
inline constexpr std::size_t kParallelTransfers = 8;

// A packed copy of at most this many bytes (unpacking to at most kInMemoryUnpackedBytes) is
// received into memory, checked as it arrives, unpacked in one call and written once as ".new":
// no ".gz" on disk. It is not resumable: a pause, a stop or a killed run starts it again from
// zero. Larger copies go to the ".gz" on disk, where a run that is killed keeps what arrived:
// with eight transfers in flight most of a pass's files are only partly received at any moment,
// and above a few tens of KiB (a few round trips of a slow link) that part is worth keeping.
inline constexpr std::int64_t kInMemoryPackedBytes = 32 << 10;
inline constexpr std::int64_t kInMemoryUnpackedBytes = 8 << 20;

// The rule above: whether this entry's packed copy is small enough to be received into memory.
bool receivedInMemory(const ManifestEntry& entry);

struct DownloadResult {
  std::int32_t failures = 0;          // entries left `failed`
  std::int32_t writeFailures = 0;     // of those, the ones with a local cause
  std::int32_t insecureFailures = 0;  // of those, the ones the server sent to an address not https
};

// listRoot + "/files/" + the list path (percent-encoded) + ".gz".
std::string packedFileUrl(const std::string& listRoot, const std::string& listPath);

// Fetches, checks, unpacks and swaps in every entry marked needsDownload; clears `failed` on
// every entry first. False when the session was stopped (or a pause ended in a stop) and the
// pass was abandoned; true when every marked entry was attempted, `result` saying how it went.
// Unpacked files are made durable and swapped in by batches (an fsync right after each write
// costs milliseconds a file, one syncfs after a batch of writes about as much for all of them);
// the folders of the replaced files are made durable before it returns (one syncfs, as for the
// batches), also after a stop. Nothing is written through a link: the folders on the way are
// walked from the game folder (an entry below a link fails as a write failure, "could not write
// file") and links at the packed, unpacked or target names are replaced, never followed.
//
// With `deltas` (the version's verified delta list), an entry whose local file is a delta's base
// is brought up to date by downloading and applying the delta (delta_plan.h); any failure on that
// way falls back to the whole packed file, once, without a failure of its own.
bool downloadFiles(const PassContext& pass, const std::string& listRoot, std::vector<ManifestEntry>& list,
                   std::int32_t markedCount, std::int64_t markedBytes, DownloadResult& result,
                   const std::vector<DeltaEntry>& deltas = {});

enum class UnpackResult {
  Ok,
  Failed,   // corrupt or truncated data, or the output could not be written (errno in `error`)
  TooLong,  // the data unpacks to more than the listed size
};

// The ".new" output created anew in `folder` with `mode`: a link planted at its name is removed,
// never written through. The descriptor, or -1 with errno.
int createOutput(int folder, const std::string& name, unsigned mode);

// Closes a written output, starting its write-back now, while the next files download: the flush
// before the rename then finds little left to do. Failed (errno in `error`) when the close fails.
UnpackResult finishOutput(base::UniqueFd& out, int& error);

// Unpacks the gzip file `gzipName` to `outputName`, both in the open folder `folder`, streamed in
// 64 KiB pieces, and starts writing it back to the disk (the caller fsyncs it before the rename).
// The output is created anew (whatever stood at its name removed first) and neither name is
// followed if it is a link. It stops before the output would grow past `maxSize` bytes
// (TooLong). The output gets `mode` (through the umask). A failed output is left for the caller
// to delete.
UnpackResult unpackFile(int folder, const std::string& gzipName, const std::string& outputName, std::int64_t maxSize,
                        unsigned mode, int& error);

// The same from a packed copy in memory, in one libdeflate call into a buffer of `maxSize` bytes
// (at most kInMemoryUnpackedBytes), read as zlib's gzip reader reads a file (members in a row,
// non-gzip data passed through). Nothing is written unless the whole copy unpacked.
UnpackResult unpackBuffer(int folder, const std::string& packed, const std::string& outputName, std::int64_t maxSize,
                          unsigned mode, int& error);

// Writes a checked packed copy held in memory to `name` (its ".gz"), so that a file that could
// not be put in place is not fetched again by the next run; a copy that cannot be written whole
// is removed.
void keepPackedCopy(int folder, const std::string& name, const std::string& packed);

}  // namespace varnok::patcher
