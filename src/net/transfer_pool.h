// Several file downloads in flight at once on one thread, through libcurl's multi interface:
// HTTP/2 streams on one connection where the server offers it, else a few kept HTTP/1.1
// connections. Each transfer behaves as downloadToFile does (the same options, answers, size
// limit, counters, cancel token and results), into a file or into memory, and its SHA-256 is
// computed while its bytes arrive. The speed cap applies to all of them together.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/transfer.h"

namespace varnok::net {

struct PooledRequest {
  std::string url;
  // Into memory (at most maxSize bytes), or into `name` in the open folder `folder`, resumed
  // from resumeOffset when it is above 0, exactly as downloadToFile does.
  bool toMemory = false;
  int folder = -1;
  std::string name;
  std::int64_t resumeOffset = 0;
  std::int64_t maxSize = 0;  // 0: no limit (a file only)
  std::atomic<std::int64_t>* fileCounter = nullptr;
  std::atomic<std::int64_t>* aggregateCounter = nullptr;
  // Its maxBytesPerSecond becomes the cap of the whole pool from this transfer's start on.
  TransferOptions options;
};

struct PooledResult {
  std::uint64_t id = 0;
  TransferResult result = TransferResult::Failed;
  int error = 0;          // errno of FileError, or of a write that failed
  std::string body;       // a transfer into memory that ended Ok
  std::string sha256;     // Ok: 64 hex digits of the whole file (its resumed part included) or body
};

class TransferPool {
 public:
  explicit TransferPool(std::size_t maxTransfers);
  ~TransferPool();  // abandons whatever is still in flight; partial files stay
  TransferPool(const TransferPool&) = delete;
  TransferPool& operator=(const TransferPool&) = delete;

  std::size_t active() const;
  bool full() const { return active() >= maxTransfers_; }

  // Starts a transfer and returns its id. One that cannot start (its file cannot be opened)
  // ends at once: its result comes with the next run().
  std::uint64_t start(PooledRequest request);

  // Moves the transfers on for up to `timeoutMs` milliseconds, returning as soon as one or more
  // have ended, with their results.
  std::vector<PooledResult> run(int timeoutMs);

  struct Transfer;  // one in flight; opaque

 private:
  struct State;
  void finish(Transfer& transfer, TransferResult result);

  std::size_t maxTransfers_;
  std::unique_ptr<State> state_;
};

}  // namespace varnok::net
