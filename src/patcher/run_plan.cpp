#include "patcher/run_plan.h"

namespace varnok::patcher {

bool completenessCheckApplies(const LocalState& local, const OfferedVersions& offered) {
  return local.installedVersion <= offered.gameVersion && local.installedVersion > 0 && offered.baseVersion > 0 &&
         !local.incompleteMarker;
}

RunPlan planRun(PatchMode mode, const LocalState& local, const OfferedVersions& offered, bool launcherCheck,
                std::int32_t thisLauncher, const std::function<bool()>& incomplete) {
  if (launcherCheck && offered.launcherVersion > thisLauncher) return {RunStep::OfferLauncher};
  if (offered.gameVersion <= 0) return {RunStep::InvalidVersion};
  const std::int32_t installed = local.installedVersion;
  if (installed > offered.gameVersion) {
    // An older version document (a replayed or stale one) never takes the folder back.
    if (mode == PatchMode::Update) return {RunStep::UpToDate, installed};
    return {RunStep::Update, installed, true, true};
  }
  const bool missing = completenessCheckApplies(local, offered) && incomplete && incomplete();
  const bool full = missing || mode == PatchMode::Repair;
  if (!full && installed >= offered.gameVersion) return {RunStep::UpToDate, installed};
  if (!full) {
    if (!local.clientPresent && offered.baseVersion > 0) return {RunStep::BaseInstall, offered.gameVersion};
    if (!local.clientPresent && !local.incompleteMarker) return {RunStep::NotAvailable};
    if (local.clientPresent && local.incompleteMarker && offered.baseVersion > 0)
      return {RunStep::BaseInstall, offered.gameVersion};
  }
  return {RunStep::Update, offered.gameVersion, full};
}

}  // namespace varnok::patcher
