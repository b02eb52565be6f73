#include "patcher/download_engine.h"

#include "base/url_path.h"
#include "patcher/delta_plan.h"
#include "patcher/download_pass.h"

namespace varnok::patcher {

bool receivedInMemory(const ManifestEntry& entry) {
  return entry.packedSize <= kInMemoryPackedBytes && entry.size >= 0 && entry.size <= kInMemoryUnpackedBytes;
}

std::string packedFileUrl(const std::string& listRoot, const std::string& listPath) {
  return listRoot + "/files/" + base::encodeUrlPath(listPath) + ".gz";
}

bool downloadFiles(const PassContext& pass, const std::string& listRoot, std::vector<ManifestEntry>& list,
                   std::int32_t markedCount, std::int64_t markedBytes, DownloadResult& result,
                   const std::vector<DeltaEntry>& deltas) {
  PatchCounters& counters = *pass.counters;
  counters.fileIndex.store(0);
  counters.fileCount.store(markedCount);
  counters.earlierBytes.fetch_add(counters.passBytes.load());
  counters.passBytes.store(0);
  counters.passTotal.store(markedBytes);
  result = DownloadResult{};
  if (pass.publishDownloading) pass.publishDownloading();
  const DeltaPlan plan(pass, deltas, list);
  // The pass fetches the deltas' bytes instead of those packed files'.
  counters.passTotal.fetch_sub(plan.savedBytes());
  return runDownloadPass(pass, listRoot, list, plan, result);
}

}  // namespace varnok::patcher
