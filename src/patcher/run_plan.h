// What a patch run does, decided from facts alone: the folder's state, the version document and
// the mode. No file, network or clock is read here; the session gathers the facts, asks, and
// runs the steps the plan names.
#pragma once

#include <cstdint>
#include <functional>

namespace varnok::patcher {

enum class PatchMode : std::int32_t { Update = 0, Repair = 1 };

// The game folder as the run found it.
struct LocalState {
  std::int32_t installedVersion = 0;  // the version file's number; 0 when none
  bool incompleteMarker = false;      // a base install was started and has not ended
  bool clientPresent = false;         // the game's executable is there
};

// The version document's numbers that decide the run.
struct OfferedVersions {
  std::int32_t gameVersion = 0;
  std::int32_t baseVersion = 0;  // 0: the server has no base install
  std::int32_t launcherVersion = 0;
};

// A quick completeness check (a file of the current list, or a base file the current list does
// not name, gone from the folder) is made only for an installed, finished folder whose server
// has a base install, and only when the folder is not newer than the document.
bool completenessCheckApplies(const LocalState& local, const OfferedVersions& offered);

enum class RunStep {
  OfferLauncher,  // a newer launcher: the run ends and the self-update takes over
  InvalidVersion, // the document names no game version
  UpToDate,       // nothing to do: "ready", the folder's version shown
  NotAvailable,   // no client, no base install on the server, no install under way
  BaseInstall,    // the base install, then an update when the base is older than the game
  Update,         // the update (or the full check) to `target`
};

struct RunPlan {
  RunStep step = RunStep::Update;
  std::int32_t target = 0;  // the version the folder ends at (UpToDate: the one shown)
  // Every file is checked (a repair, or a folder that lacks files); the base files that the
  // check found missing are restored before the update.
  bool full = false;
  // The folder is newer than the document: a repair checks against its own version's list.
  bool ownVersion = false;
};

// `launcherCheck`: the run may offer a newer launcher than `thisLauncher`. `incomplete` runs
// the completeness check (true: files are missing); it is called only where
// completenessCheckApplies, and only once the run neither offers a launcher nor stops at an
// invalid document.
RunPlan planRun(PatchMode mode, const LocalState& local, const OfferedVersions& offered, bool launcherCheck,
                std::int32_t thisLauncher, const std::function<bool()>& incomplete);

}  // namespace varnok::patcher
