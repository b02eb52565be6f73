// Unpacked files waiting to be swapped in: their bytes are made durable, then each is renamed
// into place. Flushed when full, and at the end of the pass whatever ends it. One syncfs of the
// game folder's file system makes a whole batch durable at once (a file in a folder mounted from
// elsewhere gets its own fsync); when it reports an error, each file is fsynced on its own so
// that only the ones that failed fail.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "patcher/download_engine.h"
#include "patcher/download_target.h"
#include "patcher/folder_sync.h"
#include "patcher/pass_types.h"
#include "patcher/set_aside_index.h"

namespace varnok::patcher {

class SwapBatch {
 public:
  static constexpr size_t kMaxFiles = 256;
  static constexpr std::int64_t kMaxBytes = 64 << 20;

  SwapBatch(const PassContext& pass, DownloadResult& result, FolderSync& folders);
  ~SwapBatch() { flush(); }
  SwapBatch(const SwapBatch&) = delete;
  SwapBatch& operator=(const SwapBatch&) = delete;

  // `packed`: the checked copy of a file received into memory, kept until the swap (a file that
  // fails there keeps its packed copy on disk, as one received to disk does).
  void add(ManifestEntry& entry, const TargetFile& target, std::string packed, bool inMemory);

  void flush();

 private:
  struct Pending {
    ManifestEntry* entry;
    TargetFile target;
    bool sameDevice;  // on the game folder's file system
    bool inMemory;
    std::string packed;  // of a file received into memory
  };

  bool sameDevice(const TargetFile& target);

  const PassContext& pass_;
  DownloadResult& result_;
  FolderSync& folders_;
  SetAsideIndex setAside_;
  FileOps ops_;  // the pass's, with removes of absent set-aside names left out
  std::string folderPath_;  // of the file being swapped in
  base::UniqueFd folderFd_;
  dev_t device_ = 0;
  std::vector<Pending> pending_;
  std::map<const FolderHandles::Folder*, dev_t> devices_;  // of this batch's folders
  std::int64_t bytes_ = 0;
};

}  // namespace varnok::patcher
