// The two downloads. Both run on the calling thread's kept libcurl handle (curl_handle.h), with
// every option of the call set again after the reset, so each call behaves as if it were alone.
#include "net/transfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string_view>

#include "base/ascii_case.h"
#include "base/files.h"
#include "base/unique_fd.h"
#include "net/curl_handle.h"

namespace varnok::net {

namespace {

std::mutex timingsMutex;
TransferTimings currentTimings;

// One per running transfer, owned by the call.
struct TransferProgress {
  std::atomic<std::int64_t>* fileCounter = nullptr;
  std::atomic<std::int64_t>* aggregateCounter = nullptr;
  std::int64_t resumeOffset = 0;
  std::int64_t lastReceived = 0;
  std::int64_t lastProgressAt = 0;  // monotonic ms at which the received count last grew
  std::int64_t noProgressMs = 0;
  const std::atomic<bool>* cancel = nullptr;  // the caller's token
  bool cancelled = false;                     // aborted because the token was set
};

int onProgress(void* data, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto& progress = *static_cast<TransferProgress*>(data);
  if (progress.cancel && progress.cancel->load()) {
    progress.cancelled = true;
    return 1;
  }
  std::int64_t now = base::files::monotonicMs();
  std::int64_t delta = received - progress.lastReceived;
  if (delta > 0) progress.lastProgressAt = now;
  if (now - progress.lastProgressAt > progress.noProgressMs) return 1;  // stalled
  progress.lastReceived = received;
  // The UI thread reads both counters while the transfer runs.
  if (progress.fileCounter) progress.fileCounter->store(progress.resumeOffset + received);
  if (progress.aggregateCounter && delta > 0) progress.aggregateCounter->fetch_add(delta);
  return 0;
}

void startProgress(TransferProgress& progress, const TransferOptions& options) {
  progress.lastReceived = 0;
  progress.lastProgressAt = base::files::monotonicMs();
  progress.noProgressMs = options.timings.noProgressMs;
  progress.cancel = options.cancel;
}

void applyTransferOptions(CURL* h, const std::string& url, TransferProgress& progress,
                          const TransferTimings& timings) {
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &progress);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timings.connectTimeoutMs);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, timings.lowSpeedBytesPerSecond);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, timings.lowSpeedWindowSeconds);
}

CURLcode perform(CURL* h, long& status) {
  CURLcode rc = curl_easy_perform(h);
  status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  return rc;
}

struct MemorySink {
  std::string* body;
};

size_t writeToMemory(char* data, size_t size, size_t count, void* sinkData) {
  auto& sink = *static_cast<MemorySink*>(sinkData);
  size_t bytes = size * count;
  if (sink.body->size() + bytes > static_cast<size_t>(kMaxMemoryDownloadBytes)) return 0;
  sink.body->append(data, bytes);
  return bytes;
}

struct FileSink {
  CURL* handle = nullptr;
  int fd = -1;
  long expectedStatus = 200;
  std::int64_t resumeOffset = 0;
  std::int64_t maxFileSize = 0;
  std::int64_t written = 0;
  std::int64_t rangeStart = -1;  // start of the last answer's Content-Range, -1 without one
  bool answerChecked = false;
};

// "Content-Range: bytes 1000-4999/5000" gives 1000; anything else -1.
std::int64_t parseRangeStart(std::string_view value) {
  size_t pos = value.find_first_not_of(" \t");
  if (pos == std::string_view::npos || !base::startsWithNoCase(value.substr(pos), "bytes")) return -1;
  pos = value.find_first_not_of(" \t", pos + 5);
  if (pos == std::string_view::npos || value[pos] < '0' || value[pos] > '9') return -1;
  std::int64_t start = 0;
  for (; pos < value.size() && value[pos] >= '0' && value[pos] <= '9'; ++pos) {
    if (start > (INT64_MAX - 9) / 10) return -1;
    start = start * 10 + (value[pos] - '0');
  }
  return pos < value.size() && value[pos] == '-' ? start : -1;
}

size_t onFileHeader(char* data, size_t size, size_t count, void* sinkData) {
  auto& sink = *static_cast<FileSink*>(sinkData);
  std::string_view line(data, size * count);
  static constexpr std::string_view kContentRange = "content-range:";
  if (line.substr(0, 5) == "HTTP/") sink.rangeStart = -1;  // a new answer (after a redirect)
  else if (base::startsWithNoCase(line, kContentRange)) sink.rangeStart = parseRangeStart(line.substr(kContentRange.size()));
  return size * count;
}

// The answer is the one this download asked for: 200 for a fresh file, 206 starting exactly at
// the resume offset for a resumed one.
bool answerIsExpected(const FileSink& sink, long status) {
  if (status != sink.expectedStatus) return false;
  return sink.expectedStatus != 206 || sink.rangeStart == sink.resumeOffset;
}

size_t writeToFile(char* data, size_t size, size_t count, void* sinkData) {
  auto& sink = *static_cast<FileSink*>(sinkData);
  size_t bytes = size * count;
  if (!sink.answerChecked) {
    // Only the expected answer's body goes into the file: an error page or a whole file sent
    // to a range request must not be appended to the part already on disk.
    long status = 0;
    curl_easy_getinfo(sink.handle, CURLINFO_RESPONSE_CODE, &status);
    if (!answerIsExpected(sink, status)) return 0;
    curl_off_t length = -1;
    curl_easy_getinfo(sink.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (sink.maxFileSize > 0 && length >= 0 && length > sink.maxFileSize - sink.resumeOffset) return 0;
    sink.answerChecked = true;
  }
  size_t allowed = bytes;
  if (sink.maxFileSize > 0) {
    std::int64_t room = sink.maxFileSize - sink.resumeOffset - sink.written;
    if (room < static_cast<std::int64_t>(bytes)) allowed = room > 0 ? static_cast<size_t>(room) : 0;
  }
  // A short write to a regular file means the disk is full: the transfer fails.
  if (allowed > 0 && ::write(sink.fd, data, allowed) != static_cast<ssize_t>(allowed)) return 0;
  sink.written += static_cast<std::int64_t>(allowed);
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
  startProgress(progress, options);
  MemorySink sink{&body};
  applyTransferOptions(h, url, progress, options.timings);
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
  startProgress(progress, options);

  FileSink sink;
  sink.handle = h;
  sink.fd = fd.get();
  sink.expectedStatus = resumeOffset > 0 ? 206 : 200;
  sink.resumeOffset = progress.resumeOffset;
  sink.maxFileSize = maxFileSize;

  applyTransferOptions(h, url, progress, options.timings);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeToFile);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onFileHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &sink);
  if (resumeOffset > 0) curl_easy_setopt(h, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(resumeOffset));
  if (options.maxBytesPerSecond > 0)
    curl_easy_setopt(h, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(options.maxBytesPerSecond));

  long status = 0;
  CURLcode rc = perform(h, status);
  fd.reset();

  if (rc == CURLE_OK) return answerIsExpected(sink, status) ? TransferResult::Ok : TransferResult::Failed;
  if (rc == CURLE_ABORTED_BY_CALLBACK && (progress.cancelled || (options.cancel && options.cancel->load())))
    return TransferResult::Cancelled;
  return TransferResult::Failed;
}

}  // namespace varnok::net
