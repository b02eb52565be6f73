// Which files of a download pass come as deltas: the marked entries that the version's signed
// delta list names, with a result of the size the file list gives and a delta smaller than the
// packed file, and whose local file is exactly the delta's base. Everything else, and every delta
// that fails on its way, is fetched whole.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "patcher/delta_list.h"
#include "patcher/file_list.h"
#include "patcher/verify.h"

namespace varnok::patcher {

class DeltaPlan {
 public:
  DeltaPlan() = default;  // no deltas

  // Hashes the local file of each candidate once (SHA-256, on a few threads, read as the scan
  // reads files); files without a delta entry are not read at all. Stops early, planning fewer,
  // when the session is stopped.
  DeltaPlan(const PassContext& pass, const std::vector<DeltaEntry>& deltas, const std::vector<ManifestEntry>& list);

  // The delta that brings this entry's file up to date, or null.
  const DeltaEntry* find(const ManifestEntry& entry) const;
  // Packed bytes the planned deltas spare the pass: sum of packedSize - deltaSize.
  std::int64_t savedBytes() const { return saved_; }

 private:
  std::map<const ManifestEntry*, DeltaEntry> planned_;
  std::int64_t saved_ = 0;
};

}  // namespace varnok::patcher
