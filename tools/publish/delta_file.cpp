#include "delta_file.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <memory>

#include "patcher/delta_list.h"

namespace varnok::publish {
namespace {

struct CCtxFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

// The smallest power of two above `size`, as a log: a window that reaches from the end of the
// new file back over the whole of the old one at the same place.
int windowLogFor(std::size_t size) {
  int log = size > 0 ? 64 - __builtin_clzll(size) : 0;
  return std::clamp(log, ZSTD_cParam_getBounds(ZSTD_c_windowLog).lowerBound, patcher::kMaxDeltaWindowLog);
}

}  // namespace

std::optional<std::string> makeDelta(const std::string& base, const std::string& target, std::string& error) {
  std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx(ZSTD_createCCtx());
  auto set = [&](ZSTD_cParameter parameter, int value) {
    return cctx && !ZSTD_isError(ZSTD_CCtx_setParameter(cctx.get(), parameter, value));
  };
  if (!set(ZSTD_c_compressionLevel, kDeltaLevel) ||
      !set(ZSTD_c_windowLog, windowLogFor(std::max(base.size(), target.size()))) ||
      !set(ZSTD_c_enableLongDistanceMatching, 1) || !set(ZSTD_c_checksumFlag, 1) ||
      // One worker, as `zstd --patch-from` runs: the worker sees the prefix as part of its window.
      // Compressing on the calling thread instead indexes only the last 32 MiB of a prefix for the
      // level's match finder (libzstd 1.5.4), and a 48 MiB pack with a few blocks changed then
      // comes out as a delta of 12 MB instead of 41 KB.
      !set(ZSTD_c_nbWorkers, 1) ||
      ZSTD_isError(ZSTD_CCtx_refPrefix(cctx.get(), base.data(), base.size()))) {
    error = "cannot set up zstd for a delta";
    return std::nullopt;
  }
  std::string delta(ZSTD_compressBound(target.size()), '\0');
  size_t size = ZSTD_compress2(cctx.get(), delta.data(), delta.size(), target.data(), target.size());
  if (ZSTD_isError(size)) {
    error = std::string("zstd could not make a delta: ") + ZSTD_getErrorName(size);
    return std::nullopt;
  }
  delta.resize(size);
  return delta;
}

std::optional<std::string> readPackedFile(const std::string& path, std::int64_t maxSize) {
  gzFile in = gzopen(path.c_str(), "rb");
  if (!in) return std::nullopt;
  std::string bytes;
  std::string piece(1 << 16, '\0');
  bool ok = true;
  for (;;) {
    int n = gzread(in, piece.data(), static_cast<unsigned>(piece.size()));
    if (n < 0 || static_cast<std::int64_t>(bytes.size()) + n > maxSize) {
      ok = false;
      break;
    }
    if (n == 0) break;
    bytes.append(piece.data(), static_cast<size_t>(n));
  }
  if (gzclose(in) != Z_OK) ok = false;
  if (!ok) return std::nullopt;
  return bytes;
}

}  // namespace varnok::publish
