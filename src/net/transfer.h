// Stateless transfer helpers shared by everything that moves files: HTTPS download into memory,
// HTTPS download into a file with resume, and SHA-256 of a file.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/url_path.h"   // encodeUrlPath
#include "net/tls_trust.h"  // setExtraCaFile

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace varnok::net {

// The time limits of the two downloads. The shipped program always runs with the defaults;
// tests lower them to keep their wall time short.
struct TransferTimings {
  long connectTimeoutMs = 15000;
  long lowSpeedBytesPerSecond = 1024;  // abort when slower than this ...
  long lowSpeedWindowSeconds = 30;     // ... for this long
  std::int64_t noProgressMs = 60000;   // abort when no byte arrived for this long
};
TransferTimings transferTimings();
void setTransferTimingsForTesting(const TransferTimings& timings);

// How one transfer runs, given by its caller: nothing is shared between callers, so the patch
// session's pause or stop cancels only its own transfers.
struct TransferOptions {
  // While set, the transfer aborts at its next progress notification (Cancelled). None: null.
  const std::atomic<bool>* cancel = nullptr;
  // A second flag that cancels it the same way, for a caller with two reasons to stop (the
  // launcher exiting, the player skipping the download). None: null.
  const std::atomic<bool>* skip = nullptr;
  // The whole transfer, connection included, fails (Failed) when it has not ended this many
  // milliseconds after it began. 0: no such bound, only the stall and low-speed rules.
  std::int64_t deadlineMs = 0;
  // Receive speed cap in bytes per second; 0 for none.
  std::int64_t maxBytesPerSecond = 0;
  TransferTimings timings = transferTimings();
};

// Insecure: the server sent the transfer on to an address that is not https (a redirect to
// http:// or file://), which is never followed.
enum class TransferResult { Ok = 0, Cancelled = 1, FileError = 2, Failed = 3, Insecure = 4 };

// downloadToMemory refuses a body larger than this (manifests and feeds are far smaller).
inline constexpr std::int64_t kMaxMemoryDownloadBytes = 16 << 20;

// True only when the transfer completed and the status was exactly 200. `body` is emptied first
// and is empty again after a failure.
bool downloadToMemory(const std::string& url, std::string& body, const TransferOptions& options = {});

// Fresh file (resumeOffset 0) expects 200, a resumed one (appending from resumeOffset) 206 whose
// Content-Range starts at resumeOffset. Body bytes of any other answer are not written.
// fileCounter receives resumeOffset + bytes received; aggregateCounter every positive increase.
// The file is left as it is in every case (a partial file is what the caller resumes from);
// after FileError errno tells why the target could not be opened.
// With a size limit, an answer that would make the file longer than maxFileSize bytes fails
// (Failed) and the file never grows past the limit. maxFileSize <= 0 means no limit.
TransferResult downloadToFile(const std::string& url, const std::string& targetPath,
                              std::atomic<std::int64_t>* fileCounter,
                              std::atomic<std::int64_t>* aggregateCounter, std::int64_t resumeOffset,
                              std::int64_t maxFileSize = 0, const TransferOptions& options = {});

// The same into `name` in the open folder `folder` (AT_FDCWD: `name` is a path, the variants above
// create its folders first). A link at the name is never followed: a fresh download removes
// whatever stands there and creates the file anew (O_EXCL); a resume appends only to a regular
// file (FileError otherwise: ELOOP for a link, EINVAL for a FIFO or device).
TransferResult downloadToFile(const std::string& url, int folder, const std::string& name,
                              std::atomic<std::int64_t>* fileCounter,
                              std::atomic<std::int64_t>* aggregateCounter, std::int64_t resumeOffset,
                              std::int64_t maxFileSize, const TransferOptions& options = {});

// 64 lower-case hex digits, or empty when the file cannot be read.
std::string sha256FileHex(const std::string& path);

// SHA-256 of bytes fed piece by piece, for data hashed as it is made or read.
class Sha256Stream {
 public:
  Sha256Stream();
  void update(const void* data, std::size_t size);
  // 64 lower-case hex digits of everything fed; empty if OpenSSL failed. Ends the stream.
  std::string hex();

 private:
  struct Free {
    void operator()(EVP_MD_CTX* ctx) const;
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx_;
};


}  // namespace varnok::net
