#include "net/transfer_parts.h"

#include <string_view>

#include "base/ascii_case.h"
#include "base/files.h"

namespace varnok::net::detail {
namespace {

int onProgress(void* data, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto& progress = *static_cast<TransferProgress*>(data);
  if ((progress.cancel && progress.cancel->load()) || (progress.skip && progress.skip->load())) {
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

// "Content-Range: bytes 1000-4999/5000" gives 1000; anything else -1.
std::int64_t parseRangeStart(std::string_view value) {
  size_t pos = value.find_first_not_of(" \t");
  if (pos == std::string_view::npos || !base::startsWithNoCase(value.substr(pos), "bytes")) return -1;
  pos = value.find_first_not_of(" \t", pos + 5);
  if (pos == std::string_view::npos || value[pos] < '0' || value[pos] > '9') return -1;
  std::int64_t start = 0;
  for (; pos < value.size() && value[pos] >= '0' && value[pos] <= '9'; ++pos) {
    // Stops before the next step could overflow, whatever the digit.
    if (start > (INT64_MAX - 9) / 10) return -1;
    start = start * 10 + (value[pos] - '0');
  }
  return pos < value.size() && value[pos] == '-' ? start : -1;
}

}  // namespace

void startProgress(TransferProgress& progress, const TransferOptions& options) {
  progress.lastReceived = 0;
  progress.lastProgressAt = base::files::monotonicMs();
  progress.noProgressMs = options.timings.noProgressMs;
  progress.cancel = options.cancel;
  progress.skip = options.skip;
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

size_t onAnswerHeader(char* data, size_t size, size_t count, void* checkData) {
  auto& check = *static_cast<AnswerCheck*>(checkData);
  std::string_view line(data, size * count);
  static constexpr std::string_view kContentRange = "content-range:";
  // Otherwise a range sent with a redirect could pass for the final answer's.
  if (line.substr(0, 5) == "HTTP/") check.rangeStart = -1;  // a new answer (after a redirect)
  else if (base::startsWithNoCase(line, kContentRange)) check.rangeStart = parseRangeStart(line.substr(kContentRange.size()));
  return size * count;
}

bool answerIsExpected(const AnswerCheck& check, long status) {
  if (status != check.expectedStatus) return false;
  // At resume offset 1000, a 206 for "bytes 0-4999/5000" has rangeStart 0 and is refused;
  // appending it would repeat the first 1000 bytes.
  return check.expectedStatus != 206 || check.rangeStart == check.resumeOffset;
}

size_t admitBody(AnswerCheck& check, size_t bytes) {
  if (!check.answerChecked) {
    // Only the expected answer's body is stored: an error page or a whole file sent to a range
    // request must not be appended to the part already on disk.
    long status = 0;
    curl_easy_getinfo(check.handle, CURLINFO_RESPONSE_CODE, &status);
    if (!answerIsExpected(check, status)) return 0;
    curl_off_t length = -1;
    curl_easy_getinfo(check.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // Refuses before anything is stored when the length is announced: with limit 5000 and offset
    // 1000, 4000 passes and 4001 fails. An unknown length is -1 and is left to the room check
    // below.
    if (check.maxFileSize > 0 && length >= 0 && length > check.maxFileSize - check.resumeOffset) return 0;
    check.answerChecked = true;
  }
  if (check.maxFileSize <= 0) return bytes;
  std::int64_t room = check.maxFileSize - check.resumeOffset - check.written;
  if (room < static_cast<std::int64_t>(bytes)) return room > 0 ? static_cast<size_t>(room) : 0;
  return bytes;
}

TransferResult resultOf(CURLcode rc, const AnswerCheck& check, long status, const TransferProgress& progress) {
  if (rc == CURLE_OK) return answerIsExpected(check, status) ? TransferResult::Ok : TransferResult::Failed;
  if (rc == CURLE_ABORTED_BY_CALLBACK && (progress.cancelled || (progress.cancel && progress.cancel->load())))
    return TransferResult::Cancelled;
  // Every address the launcher asks for is https, the only protocol a handle allows: an
  // unsupported one can only come from a redirect.
  if (rc == CURLE_UNSUPPORTED_PROTOCOL) return TransferResult::Insecure;
  return TransferResult::Failed;
}

}  // namespace varnok::net::detail
