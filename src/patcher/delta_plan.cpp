#include "patcher/delta_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <unordered_map>

#include "base/unique_fd.h"
#include "net/transfer.h"

namespace varnok::patcher {
namespace {

// SHA-256 of the local file, read through the pass's file operations; empty when it cannot be
// read or is too large to be a delta's base.
std::string localSha256(const PassContext& pass, const std::string& path) {
  base::UniqueFd fd{pass.fileOps.openForReading(path)};
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || st.st_size > kMaxDeltaFileBytes) return {};
  net::Sha256Stream sha;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    sha.update(buffer.data(), static_cast<size_t>(n));
  }
  return sha.hex();
}

}  // namespace

DeltaPlan::DeltaPlan(const PassContext& pass, const std::vector<DeltaEntry>& deltas,
                     const std::vector<ManifestEntry>& list) {
  if (deltas.empty()) return;
  std::unordered_map<std::string, const DeltaEntry*> byPath;
  for (const DeltaEntry& delta : deltas) byPath.emplace(normalizePath(delta.path), &delta);
  struct Candidate {
    const ManifestEntry* entry;
    const DeltaEntry* delta;
    std::string localHash;
  };
  std::vector<Candidate> candidates;
  for (const ManifestEntry& entry : list) {
    if (!entry.needsDownload) continue;
    auto found = byPath.find(normalizePath(entry.path));
    if (found == byPath.end()) continue;
    const DeltaEntry& delta = *found->second;
    if (delta.resultSize != entry.size || delta.deltaSize >= entry.packedSize) continue;
    candidates.push_back({&entry, &delta, {}});
  }
  // Large packs dominate: hashed on as many threads as the scan uses, each taking the next file.
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < candidates.size() && !pass.stopped();)
      candidates[i].localHash = localSha256(pass, localPath(pass.gameFolder, candidates[i].entry->path));
  };
  size_t threads = std::min<size_t>(defaultVerifyThreads(), candidates.size());
  std::vector<std::thread> helpers;
  for (size_t i = 1; i < threads; ++i) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
  for (const Candidate& c : candidates) {
    if (c.localHash.empty() || c.localHash != c.delta->baseSha256) continue;
    planned_.emplace(c.entry, *c.delta);
    saved_ += c.entry->packedSize - c.delta->deltaSize;
  }
}

const DeltaEntry* DeltaPlan::find(const ManifestEntry& entry) const {
  auto found = planned_.find(&entry);
  return found == planned_.end() ? nullptr : &found->second;
}

}  // namespace varnok::patcher
