// The pieces every libcurl file transfer of the launcher shares, whether it runs alone on its
// thread's handle (transfer.cpp) or beside others in a pool (transfer_pool.cpp): the progress
// callback with its counters, stall rule and cancel token, the per-call options, and the check
// that only the expected answer's body is stored.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "net/transfer.h"

namespace varnok::net::detail {

// One per running transfer, owned by whoever runs it.
struct TransferProgress {
  std::atomic<std::int64_t>* fileCounter = nullptr;
  std::atomic<std::int64_t>* aggregateCounter = nullptr;
  std::int64_t resumeOffset = 0;
  std::int64_t lastReceived = 0;
  std::int64_t lastProgressAt = 0;  // monotonic ms at which the received count last grew
  std::int64_t noProgressMs = 0;
  const std::atomic<bool>* cancel = nullptr;  // the caller's token
  const std::atomic<bool>* skip = nullptr;    // and its second one
  bool cancelled = false;                     // aborted because the token was set
};

void startProgress(TransferProgress& progress, const TransferOptions& options);

// URL, redirects, the progress callback on `progress`, connect timeout and low-speed abort.
void applyTransferOptions(CURL* h, const std::string& url, TransferProgress& progress,
                          const TransferTimings& timings);

// What a file download accepts: 200 for a fresh file, 206 starting exactly at the resume offset
// for a resumed one, and never more than maxFileSize bytes in all (0: no limit).
struct AnswerCheck {
  CURL* handle = nullptr;
  long expectedStatus = 200;
  std::int64_t resumeOffset = 0;
  std::int64_t maxFileSize = 0;
  std::int64_t written = 0;      // body bytes stored so far
  std::int64_t rangeStart = -1;  // start of the last answer's Content-Range, -1 without one
  bool answerChecked = false;
};

// The header callback; its data is the AnswerCheck.
size_t onAnswerHeader(char* data, size_t size, size_t count, void* check);

bool answerIsExpected(const AnswerCheck& check, long status);

// How many of the next `bytes` body bytes may be stored: all of them, fewer at the size limit
// (the transfer then fails), or 0 when the answer is not the expected one.
size_t admitBody(AnswerCheck& check, size_t bytes);

// The result of a finished transfer from libcurl's code: Ok only with the expected answer.
TransferResult resultOf(CURLcode rc, const AnswerCheck& check, long status, const TransferProgress& progress);

}  // namespace varnok::net::detail
