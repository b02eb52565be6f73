#include "patcher/delta_apply.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

#include "base/files.h"
#include "base/unique_fd.h"
#include "net/transfer.h"
#include "patcher/download_engine.h"
#include "patcher/verify.h"

namespace varnok::patcher {
namespace {

constexpr size_t kPiece = 65536;

std::mutex& applyMutex() {
  static std::mutex mutex;
  return mutex;
}

struct DCtxFree {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

// The whole base, read into a buffer of exactly its size (no growing copies on the way); nullopt
// when it cannot be read (errno set) or is larger than any delta's base may be (`tooLarge`). A
// file that changes size meanwhile reads as what was there: the result check catches it.
std::optional<std::string> readBase(int folder, const std::string& name, bool& tooLarge) {
  base::UniqueFd fd{base::files::openRegularFile(folder, name, O_RDONLY | O_NOFOLLOW)};
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return std::nullopt;
  tooLarge = st.st_size > kMaxDeltaFileBytes;
  if (tooLarge) return std::nullopt;
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pread(fd.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

// The decoded result on its way to the output: written, hashed and counted, never past the
// listed size.
class ResultSink {
 public:
  ResultSink(int fd, std::int64_t limit) : fd_(fd), limit_(limit) {}

  DeltaApplyResult take(const char* data, size_t size, int& error) {
    if (written_ + static_cast<std::int64_t>(size) > limit_) return DeltaApplyResult::Mismatch;
    if (!base::files::writeAll(fd_, data, size)) {
      error = errno;
      return DeltaApplyResult::Failed;
    }
    sha_.update(data, size);
    crc_ = crc32Update(crc_, data, size);
    written_ += static_cast<std::int64_t>(size);
    return DeltaApplyResult::Ok;
  }
  bool matches(const DeltaEntry& delta, const std::string& crc32) {
    return written_ == delta.resultSize && crc32Hex(crc_) == crc32 && sha_.hex() == delta.resultSha256;
  }

 private:
  int fd_;
  std::int64_t limit_;
  std::int64_t written_ = 0;
  std::uint32_t crc_ = 0;
  net::Sha256Stream sha_;
};

}  // namespace

DeltaApplyResult applyDelta(int folder, const std::string& baseName, const std::string& deltaName,
                            const std::string& outputName, const DeltaEntry& delta, const std::string& crc32,
                            unsigned mode, int& error) {
  error = 0;
  std::lock_guard<std::mutex> oneAtATime(applyMutex());
  bool tooLarge = false;
  std::optional<std::string> baseBytes = readBase(folder, baseName, tooLarge);
  if (!baseBytes) {
    error = tooLarge ? 0 : errno;
    return tooLarge ? DeltaApplyResult::Mismatch : DeltaApplyResult::Failed;
  }
  base::UniqueFd in{base::files::openRegularFile(folder, deltaName, O_RDONLY | O_NOFOLLOW)};
  if (!in.valid()) {
    error = errno;
    return DeltaApplyResult::Failed;
  }
  std::unique_ptr<ZSTD_DCtx, DCtxFree> decoder(ZSTD_createDCtx());
  // The window covers the base and the result (the publisher never asks for more); a frame that
  // asks for a larger one is refused before anything is allocated for it.
  if (!decoder || ZSTD_isError(ZSTD_DCtx_setParameter(decoder.get(), ZSTD_d_windowLogMax, kMaxDeltaWindowLog)) ||
      ZSTD_isError(ZSTD_DCtx_refPrefix(decoder.get(), baseBytes->data(), baseBytes->size())))
    return DeltaApplyResult::Failed;
  base::UniqueFd out{createOutput(folder, outputName, mode)};
  if (!out.valid()) {
    error = errno;
    return DeltaApplyResult::Failed;
  }
  ResultSink sink(out.get(), delta.resultSize);
  std::vector<char> inPiece(kPiece), outPiece(kPiece);
  size_t left = 1;  // what ZSTD_decompressStream last said: 0 once the frame is complete
  bool inputEnded = false;
  while (!inputEnded || left != 0) {
    ZSTD_inBuffer input{inPiece.data(), 0, 0};
    if (!inputEnded) {
      ssize_t n = ::read(in.get(), inPiece.data(), inPiece.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = errno;
        return DeltaApplyResult::Failed;
      }
      inputEnded = n == 0;
      input.size = static_cast<size_t>(n);
      // Bytes after the end of the frame would be a second frame, decoded without the base.
      if (left == 0 && n > 0) return DeltaApplyResult::Mismatch;
      if (inputEnded) continue;
    }
    // With the input used up, the decoder may still hold output of the last block.
    do {
      ZSTD_outBuffer output{outPiece.data(), outPiece.size(), 0};
      left = ZSTD_decompressStream(decoder.get(), &output, &input);
      if (ZSTD_isError(left)) return DeltaApplyResult::Mismatch;
      if (inputEnded && left != 0 && output.pos == 0) return DeltaApplyResult::Mismatch;  // cut short
      DeltaApplyResult taken = sink.take(outPiece.data(), output.pos, error);
      if (taken != DeltaApplyResult::Ok) return taken;
      if (left == 0 && input.pos < input.size) return DeltaApplyResult::Mismatch;
    } while (input.pos < input.size);
  }
  if (!sink.matches(delta, crc32)) return DeltaApplyResult::Mismatch;
  return finishOutput(out, error) == UnpackResult::Ok ? DeltaApplyResult::Ok : DeltaApplyResult::Failed;
}

}  // namespace varnok::patcher
