// A download pass: the marked entries in list order, up to kParallelTransfers of them in flight
// through one transfer pool on the session thread, each checked against the list and handed to
// the unpack stage, or, with a planned delta, applied here and handed to the swaps.
#pragma once

#include <string>
#include <vector>

#include "patcher/delta_plan.h"
#include "patcher/download_engine.h"
#include "patcher/file_list.h"
#include "patcher/pass_types.h"

namespace varnok::patcher {

// The pass downloadFiles runs once its counters are set and its deltas planned; the same result.
bool runDownloadPass(const PassContext& pass, const std::string& listRoot, std::vector<ManifestEntry>& list,
                     const DeltaPlan& deltas, DownloadResult& result);

}  // namespace varnok::patcher
