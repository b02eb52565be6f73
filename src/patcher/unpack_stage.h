// The second half of a pass, on a few threads of their own: unpacking the checked packed files
// and swapping them in, while the session thread keeps the transfers going. One thread cannot
// keep up with eight transfers when large files come in: zlib inflates a few hundred MB/s, and
// while it works on a large pack the queue fills and the transfers wait. A few checked files
// may wait here. The swaps go one at a time, under a lock of their own, so that a batch's sync
// holds up neither the session thread nor the other unpacks.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "patcher/download_engine.h"
#include "patcher/download_target.h"
#include "patcher/folder_sync.h"
#include "patcher/pass_types.h"
#include "patcher/swap_batch.h"

namespace varnok::patcher {

class UnpackStage {
 public:
  static constexpr size_t kQueued = 32;
  // Each holds at most one file's buffers: 64 KiB pieces, or a small file's unpacked copy (at
  // most kInMemoryUnpackedBytes).
  static constexpr size_t kWorkers = 4;

  UnpackStage(const PassContext& pass, FolderSync& folders);
  ~UnpackStage() { end(false); }
  UnpackStage(const UnpackStage&) = delete;
  UnpackStage& operator=(const UnpackStage&) = delete;

  // Blocks while the queue is full.
  // `packed`: the copy of a file received into memory; otherwise its ".gz" is on disk.
  void push(ManifestEntry& entry, TargetFile target, std::string packed, bool inMemory);

  // A ".new" file made from a delta: it joins the swaps as an unpacked one does.
  void pushApplied(ManifestEntry& entry, const TargetFile& target);

  // A list may name a file twice. Before its second entry is fetched, the first is unpacked and
  // swapped in, as if the pass ran one file after the other.
  void settleIfHeld(const std::string& target);

  // Ends the stage and adds its failures to `result`. `drain`: every queued file is done first;
  // otherwise (a stop) only the ones in hand, the others keep their complete packed copies for
  // the next run.
  void end(bool drain, DownloadResult* result = nullptr);

 private:
  struct Item {
    ManifestEntry* entry;
    TargetFile target;
    std::string packed;
    bool inMemory = false;
  };

  void work();
  void unpack(Item& item);

  const PassContext& pass_;
  DownloadResult result_;  // this stage's failures, added to the pass's at the end; under swapMutex_
  SwapBatch swaps_;        // under swapMutex_
  std::mutex swapMutex_;
  std::mutex mutex_;  // the queue and what follows
  // Each side is woken only for what it waits for: a file was queued (one worker), or room and
  // quiet for the session thread. One wake for everyone per file cost a context switch of each
  // worker per file.
  std::condition_variable queued_;
  std::condition_variable progressed_;
  std::deque<Item> queue_;
  std::set<std::string> targets_;  // paths pushed since the last settle
  size_t busy_ = 0;                // workers unpacking one
  bool closing_ = false;
  std::vector<std::thread> workers_;  // last: started once everything above is in place
};

}  // namespace varnok::patcher
