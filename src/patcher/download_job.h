// One marked entry of a download pass on its way, with the state of its attempt loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "patcher/delta_list.h"
#include "patcher/download_engine.h"
#include "patcher/download_target.h"
#include "patcher/file_list.h"

namespace varnok::patcher {

// One marked entry on its way, from its first transfer until it is handed to the unpack stage
// or has failed: the attempt loop of the entry, spread over the pool's turns.
struct DownloadJob {
  ManifestEntry* entry = nullptr;
  TargetFile target;
  std::string url;
  int attempts = 0;        // transfers of the attempt loop started
  bool resumed = false;    // this attempt's bytes partly came from disk
  bool inMemory = false;   // this attempt's bytes go to memory
  bool recheck = false;    // the one fresh transfer after a resumed copy failed its check
  bool waitingForResume = false;  // cancelled by a pause
  std::uint64_t transfer = 0;     // in the pool; 0 while none runs
  // The transfer's file counter: also what this entry has added to passBytes, as the counts taken
  // back after a pause or a failed check set it to 0.
  std::atomic<std::int64_t> fileBytes{0};
  const DeltaEntry* delta = nullptr;  // fetching the delta of the plan instead of the packed file

  // What is fetched: the packed copy, or the delta, with its name on disk, signed size and hash.
  const char* suffix() const { return delta ? ".delta" : ".gz"; }
  std::string onDisk() const { return target.name + suffix(); }
  std::int64_t expectedSize() const { return delta ? delta->deltaSize : entry->packedSize; }
  const std::string& expectedSha() const { return delta ? delta->deltaSha256 : entry->sha256; }
  // A delta always goes to disk; the packed copy of a small file may come into memory.
  bool mayReceiveInMemory() const { return !delta && receivedInMemory(*entry); }
};

}  // namespace varnok::patcher
