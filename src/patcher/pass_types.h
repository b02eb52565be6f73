// What a scan or a download pass shares with the session that runs it: the live counters the UI
// thread reads, and the pass's folder, stop flag, status hooks, file operations and transfer
// options.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "net/transfer.h"
#include "patcher/file_ops.h"

namespace varnok::patcher {

// The session's live counters. Written by the session thread, read by the UI thread.
struct PatchCounters {
  std::atomic<std::int64_t> fileBytes{0};     // current packed file on disk, resumed part included
  std::atomic<std::int64_t> fileTotal{0};     // packedSize of the current entry
  std::atomic<std::int64_t> passBytes{0};     // bytes received in this pass
  std::atomic<std::int64_t> earlierBytes{0};  // bytes of earlier passes of the same run
  std::atomic<std::int64_t> passTotal{0};     // bytes this pass has to fetch
  std::atomic<std::int32_t> fileIndex{0};     // files done in this scan or pass
  std::atomic<std::int32_t> fileCount{0};     // files of this scan or pass
  std::atomic<std::int32_t> lastErrno{0};     // last errno seen while writing, opening or replacing
};

// What a scan or a download pass reads and updates of the session that runs it.
struct PassContext {
  std::string gameFolder;
  PatchCounters* counters = nullptr;
  const std::atomic<bool>* stopRequested = nullptr;
  std::function<void(const std::string&)> setCurrentFile;  // under the session's status lock
  std::function<void()> publishDownloading;                // the state "downloading"
  std::function<bool()> waitWhilePaused;                   // false when the wait ended in a stop
  FileOps fileOps = realFileOps();
  // The options of each file transfer, made when it starts (its cancel token, the speed limit
  // of that moment). Empty: no cancel, no limit.
  std::function<net::TransferOptions()> transfer;

  bool stopped() const { return stopRequested && stopRequested->load(); }
  net::TransferOptions transferOptions() const { return transfer ? transfer() : net::TransferOptions{}; }
};

}  // namespace varnok::patcher
