// The two downloads. Both run on the calling thread's kept libcurl handle (curl_handle.h), with
// every option of the call set again after the reset, so each call behaves as if it were alone.
#include "net/transfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "base/files.h"
#include "base/unique_fd.h"
#include "net/curl_handle.h"
#include "net/transfer_parts.h"

namespace varnok::net {

namespace {

// Guards currentTimings, which is copied whole in and out, so a reader can't get a half-changed
// set. TransferOptions takes its timings when it is built; a later set leaves existing options as
// they are.
std::mutex timingsMutex;
TransferTimings currentTimings;

using detail::AnswerCheck;
using detail::TransferProgress;

// The status is read after a failure too: it stays 0 when no status line arrived, and after
// redirects it is the last answer's.
CURLcode perform(CURL* h, long& status) {
  CURLcode rc = curl_easy_perform(h);
  status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  return rc;
}

struct MemorySink {
  std::string* body;
};

// Returning a count other than the one handed in makes libcurl end the transfer with a write
// error. The size is tested before the append, so the string never passes 16 << 20 = 16777216
// bytes: exactly that many are kept, one more fails.
size_t writeToMemory(char* data, size_t size, size_t count, void* sinkData) {
  auto& sink = *static_cast<MemorySink*>(sinkData);
  size_t bytes = size * count;
  if (sink.body->size() + bytes > static_cast<size_t>(kMaxMemoryDownloadBytes)) return 0;
  sink.body->append(data, bytes);
  return bytes;
}

struct FileSink {
  AnswerCheck check;  // first: the header callback's data
  int fd = -1;
};

// Stores what admitBody lets through, then fails the transfer if that was less than the whole
// chunk. With a limit of 5000, a resume offset of 1000 and 3900 bytes written, a chunk of 200 has
// 100 stored and returns 0, leaving the file at 5000 bytes.
size_t writeToFile(char* data, size_t size, size_t count, void* sinkData) {
  auto& sink = *static_cast<FileSink*>(sinkData);
  size_t bytes = size * count;
  size_t allowed = detail::admitBody(sink.check, bytes);
  // A short write to a regular file means the disk is full: the transfer fails.
  if (allowed > 0 && ::write(sink.fd, data, allowed) != static_cast<ssize_t>(allowed)) return 0;
  sink.check.written += static_cast<std::int64_t>(allowed);
  return allowed == bytes ? bytes : 0;
}

}  // namespace

TransferTimings transferTimings() {
  std::lock_guard<std::mutex> lock(timingsMutex);
  return currentTimings;
}

void setTransferTimingsForTesting(const TransferTimings& timings) {
  std::lock_guard<std::mutex> lock(timingsMutex);
  currentTimings = timings;
}

bool downloadToMemory(const std::string& url, std::string& body, const TransferOptions& options) {
  body.clear();
  CURL* h = detail::threadHandle();
  if (!h) return false;
  TransferProgress progress;
  detail::startProgress(progress, options);
  MemorySink sink{&body};
  detail::applyTransferOptions(h, url, progress, options.timings);
  if (options.deadlineMs > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.deadlineMs));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeToMemory);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  long status = 0;
  CURLcode rc = perform(h, status);
  if (rc == CURLE_OK && status == 200) return true;
  std::string().swap(body);
  return false;
}

TransferResult downloadToFile(const std::string& url, const std::string& targetPath,
                              std::atomic<std::int64_t>* fileCounter,
                              std::atomic<std::int64_t>* aggregateCounter, std::int64_t resumeOffset,
                              std::int64_t maxFileSize, const TransferOptions& options) {
  if (!base::files::ensureFolders(targetPath)) return TransferResult::FileError;
  return downloadToFile(url, AT_FDCWD, targetPath, fileCounter, aggregateCounter, resumeOffset, maxFileSize,
                        options);
}

TransferResult downloadToFile(const std::string& url, int folder, const std::string& name,
                              std::atomic<std::int64_t>* fileCounter,
                              std::atomic<std::int64_t>* aggregateCounter, std::int64_t resumeOffset,
                              std::int64_t maxFileSize, const TransferOptions& options) {
  CURL* h = detail::threadHandle();
  if (!h) return TransferResult::Failed;
  // The name is never followed: a resume appends only to the regular file itself, a fresh start
  // removes whatever stands there (a link, a FIFO) and creates the file anew.
  base::UniqueFd fd;
  if (resumeOffset > 0)
    fd.reset(base::files::openRegularFile(folder, name, O_WRONLY | O_APPEND | O_NOFOLLOW));
  else if (::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT)
    fd.reset(base::files::openRegularFile(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644));
  if (!fd.valid()) return TransferResult::FileError;

  TransferProgress progress;
  progress.fileCounter = fileCounter;
  progress.aggregateCounter = aggregateCounter;
  progress.resumeOffset = resumeOffset > 0 ? resumeOffset : 0;
  detail::startProgress(progress, options);

  FileSink sink;
  sink.check.handle = h;
  sink.check.expectedStatus = resumeOffset > 0 ? 206 : 200;
  sink.check.resumeOffset = progress.resumeOffset;
  sink.check.maxFileSize = maxFileSize;
  sink.fd = fd.get();

  detail::applyTransferOptions(h, url, progress, options.timings);
  if (options.deadlineMs > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.deadlineMs));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeToFile);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, detail::onAnswerHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &sink.check);
  if (resumeOffset > 0) curl_easy_setopt(h, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(resumeOffset));
  if (options.maxBytesPerSecond > 0)
    curl_easy_setopt(h, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(options.maxBytesPerSecond));

  long status = 0;
  CURLcode rc = perform(h, status);
  fd.reset();

  return detail::resultOf(rc, sink.check, status, progress);
}

}  // namespace varnok::net
