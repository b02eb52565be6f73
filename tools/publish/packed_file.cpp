/*
 * Packs a file into a new gzip file and reports sizes and checksums of both sides in a single
 * pass. packFile reads pieces through readPiece, adds the raw bytes to a CRC-32, deflates them,
 * and writes and hashes the packed output, so size and crc32 describe the source while packedSize
 * and sha256 describe the target. PackJob releases what is still open on each return path. A
 * target that was created but not completed is removed.
 */
#include "packed_file.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "base/unique_fd.h"
#include "patcher/verify.h"

namespace varnok::publish {
namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr int kWindowBitsGzip = 15 + 16;  // deflate with a gzip header and trailer

std::string hexOf(const unsigned char* digest, unsigned size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < size; ++i) {
    // High half first, two lower-case digits per byte: 0xAF becomes "af".
    out += kDigits[digest[i] >> 4];
    out += kDigits[digest[i] & 15];
  }
  return out;
}

std::string systemError(int code) { return "system error " + std::to_string(code) + ": " + std::strerror(code); }

// Owns the open descriptors, the deflate stream and the digest while one file is packed.
struct PackJob {
  base::UniqueFd in;
  std::FILE* out = nullptr;
  z_stream zs{};
  bool zsReady = false;
  EVP_MD_CTX* sha = nullptr;
  ~PackJob() {
    if (out) std::fclose(out);
    // deflateEnd may only follow a successful deflateInit2, which is what the flag records. The
    // digest needs no such test, since EVP_MD_CTX_free accepts null.
    if (zsReady) deflateEnd(&zs);
    EVP_MD_CTX_free(sha);
  }
};

// The next piece of the source from `offset`, as pread gives it. A hole of a sparse file comes
// back as zeros without a read, which would have the kernel fill page after page with them.
ssize_t readPiece(int fd, std::int64_t offset, std::int64_t fileSize, unsigned char* buffer, size_t size) {
  if (offset < fileSize) {
    off_t data = ::lseek(fd, offset, SEEK_DATA);
    // SEEK_DATA gives the offset itself inside data, or the start of the next data from inside a
    // hole. ENXIO means that only a hole is left up to the end. Other errors count as no hole and
    // lead to a normal read.
    std::int64_t holeEnd = data >= 0 ? data : errno == ENXIO ? fileSize : offset;
    if (holeEnd > offset) {
      // A hole of 200 KiB at offset 0 comes back in 64 KiB pieces as three full ones and one of 8
      // KiB.
      auto zeros = static_cast<size_t>(std::min<std::int64_t>(holeEnd - offset, static_cast<std::int64_t>(size)));
      std::memset(buffer, 0, zeros);
      return static_cast<ssize_t>(zeros);
    }
  }
  // pread ignores the file position, so the lseek above does not disturb it. At the end it returns
  // 0, which packFile takes as end of file.
  return ::pread(fd, buffer, size, offset);
}

}  // namespace

std::string sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) return {};
  return hexOf(digest, size);
}

bool packFile(const std::string& source, const std::string& target, PackedFile& result, std::string& error) {
  result = PackedFile{};
  PackJob job;
  job.in.reset(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!job.in.valid()) {
    error = "cannot read " + source + " (" + systemError(errno) + ")";
    return false;
  }
  struct stat st {};
  // If fstat fails the size counts as 0, which only turns the hole search off; the data is still
  // read until pread returns 0.
  const std::int64_t sourceSize = ::fstat(job.in.get(), &st) == 0 ? st.st_size : 0;
  job.out = std::fopen(target.c_str(), "wbxe");  // x: never an existing file; e: close-on-exec
  // Returns without an unlink, because the name may belong to a file that was there before.
  if (!job.out) {
    error = "cannot write " + target + " (" + systemError(errno) + ")";
    return false;
  }
  job.sha = EVP_MD_CTX_new();
  job.zsReady = deflateInit2(&job.zs, 9, Z_DEFLATED, kWindowBitsGzip, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  if (!job.sha || EVP_DigestInit_ex(job.sha, EVP_sha256(), nullptr) != 1 || !job.zsReady) {
    error = "cannot set up the gzip packer";
    ::unlink(target.c_str());
    return false;
  }

  std::vector<unsigned char> inBuf(kChunk), outBuf(kChunk);
  std::uint32_t crc = 0;
  bool ok = true;
  bool done = false;
  while (ok && !done) {
    // result.size doubles as the read offset, so a read broken off by EINTR is repeated at the
    // same place.
    ssize_t n = readPiece(job.in.get(), result.size, sourceSize, inBuf.data(), inBuf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error = "cannot read " + source + " (" + systemError(errno) + ")";
      ok = false;
      break;
    }
    result.size += n;
    crc = patcher::crc32Update(crc, inBuf.data(), static_cast<size_t>(n));
    // Reading 0 bytes marks the end and makes deflate finish the stream. An empty source gets
    // there in the first round and still yields a complete gzip file.
    int flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
    job.zs.next_in = inBuf.data();
    job.zs.avail_in = static_cast<uInt>(n);
    do {
      job.zs.next_out = outBuf.data();
      job.zs.avail_out = static_cast<uInt>(outBuf.size());
      int rc = deflate(&job.zs, flush);
      // Z_BUF_ERROR is let through: it only says that this call had nothing to do, which can
      // happen after the output buffer was filled exactly.
      if (rc == Z_STREAM_ERROR) {
        error = "gzip packing of " + source + " failed";
        ok = false;
        break;
      }
      size_t produced = outBuf.size() - job.zs.avail_out;
      result.packedSize += static_cast<std::int64_t>(produced);
      if (std::fwrite(outBuf.data(), 1, produced, job.out) != produced) {
        error = "cannot write " + target + " (" + systemError(errno) + ")";
        ok = false;
        break;
      }
      EVP_DigestUpdate(job.sha, outBuf.data(), produced);
      if (rc == Z_STREAM_END) done = true;
    } while (job.zs.avail_out == 0);
  }
  if (ok && (std::fflush(job.out) != 0 || ::fsync(fileno(job.out)) != 0)) {
    error = "cannot write " + target + " (" + systemError(errno) + ")";
    ok = false;
  }
  // Taken out of the job first so that its destructor does not close the file again. The close is
  // checked here because it can still report a write error.
  std::FILE* out = job.out;
  job.out = nullptr;
  if (std::fclose(out) != 0 && ok) {
    error = "cannot write " + target + " (" + systemError(errno) + ")";
    ok = false;
  }
  if (!ok) {
    ::unlink(target.c_str());
    return false;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned digestSize = 0;
  EVP_DigestFinal_ex(job.sha, digest, &digestSize);
  result.sha256 = hexOf(digest, digestSize);
  result.crc32 = patcher::crc32Hex(crc);
  return true;
}

}  // namespace varnok::publish
