// Unpacking a checked packed copy to the ".new" file beside its target: streamed from the ".gz"
// on disk through zlib, or in one call through libdeflate from a copy received into memory.
#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <memory>

#include "base/files.h"
#include "base/unique_fd.h"
#include "patcher/download_engine.h"

namespace varnok::patcher {
namespace {

constexpr unsigned kReadChunk = 65536;

bool isGzipMember(const unsigned char* data, size_t size) { return size >= 2 && data[0] == 0x1f && data[1] == 0x8b; }

struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Inflates `packed` into exactly `out`, as zlib's gzip reader would read it: members one after
// the other, bytes after the last member ignored, data that is no gzip at all passed through.
UnpackResult inflateInto(const std::string& packed, std::string& out) {
  const auto* in = reinterpret_cast<const unsigned char*>(packed.data());
  if (!isGzipMember(in, packed.size())) {
    if (packed.size() > out.size()) return UnpackResult::TooLong;
    out.assign(packed);
    return UnpackResult::Ok;
  }
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(libdeflate_alloc_decompressor());
  if (!decompressor) return UnpackResult::Failed;
  size_t inAt = 0, outAt = 0;
  while (inAt < packed.size() && isGzipMember(in + inAt, packed.size() - inAt)) {
    size_t used = 0, made = 0;
    libdeflate_result r = libdeflate_gzip_decompress_ex(decompressor.get(), in + inAt, packed.size() - inAt,
                                                         out.data() + outAt, out.size() - outAt, &used, &made);
    if (r == LIBDEFLATE_INSUFFICIENT_SPACE) return UnpackResult::TooLong;  // past the listed size
    if (r != LIBDEFLATE_SUCCESS) return UnpackResult::Failed;            // corrupt or cut short
    inAt += used;
    outAt += made;
  }
  out.resize(outAt);
  return UnpackResult::Ok;
}

}  // namespace

int createOutput(int folder, const std::string& name, unsigned mode) {
  int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd >= 0 || errno != EEXIST) return fd;
  if (::unlinkat(folder, name.c_str(), 0) != 0) return -1;
  return ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

UnpackResult finishOutput(base::UniqueFd& out, int& error) {
  ::sync_file_range(out.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  if (!out.close()) {
    error = errno;
    return UnpackResult::Failed;
  }
  return UnpackResult::Ok;
}

UnpackResult unpackFile(int folder, const std::string& gzipName, const std::string& outputName, std::int64_t maxSize,
                        unsigned mode, int& error) {
  error = 0;
  base::UniqueFd out{createOutput(folder, outputName, mode)};
  if (!out.valid()) {
    error = errno;
    return UnpackResult::Failed;
  }
  base::UniqueFd packed{base::files::openRegularFile(folder, gzipName, O_RDONLY | O_NOFOLLOW)};
  gzFile in = packed.valid() ? gzdopen(packed.get(), "rb") : nullptr;
  if (!in) {
    error = errno;
    return UnpackResult::Failed;
  }
  packed.release();  // gzclose closes it
  gzbuffer(in, kReadChunk);
  std::unique_ptr<char[]> buffer(new char[kReadChunk]);
  std::int64_t written = 0;
  UnpackResult result = UnpackResult::Ok;
  while (result == UnpackResult::Ok && !gzeof(in)) {
    int n = gzread(in, buffer.get(), kReadChunk);
    if (n < 0 || (n == 0 && !gzeof(in))) {
      result = UnpackResult::Failed;  // corrupt data
    } else if (written + n > maxSize) {
      result = UnpackResult::TooLong;  // nothing past the listed size is written
    } else if (!base::files::writeAll(out.get(), buffer.get(), static_cast<size_t>(n))) {
      error = errno;
      result = UnpackResult::Failed;  // disk full, read-only, quota
    } else {
      written += n;
    }
  }
  // A stream cut short reports its error only through gzclose.
  if (gzclose(in) != Z_OK && result == UnpackResult::Ok) result = UnpackResult::Failed;
  if (result != UnpackResult::Ok) return result;
  return finishOutput(out, error);
}

UnpackResult unpackBuffer(int folder, const std::string& packed, const std::string& outputName, std::int64_t maxSize,
                          unsigned mode, int& error) {
  error = 0;
  if (maxSize < 0 || maxSize > kInMemoryUnpackedBytes) return UnpackResult::TooLong;
  std::string unpacked(static_cast<size_t>(maxSize), '\0');
  UnpackResult result = inflateInto(packed, unpacked);
  if (result != UnpackResult::Ok) return result;  // nothing written
  base::UniqueFd out{createOutput(folder, outputName, mode)};
  if (!out.valid() || !base::files::writeAll(out.get(), unpacked.data(), unpacked.size())) {
    error = errno;
    return UnpackResult::Failed;
  }
  return finishOutput(out, error);
}

void keepPackedCopy(int folder, const std::string& name, const std::string& packed) {
  base::UniqueFd out{createOutput(folder, name, 0644)};
  if (!out.valid()) return;
  if (!base::files::writeAll(out.get(), packed.data(), packed.size()) || !out.close())
    ::unlinkat(folder, name.c_str(), 0);
}

}  // namespace varnok::patcher
