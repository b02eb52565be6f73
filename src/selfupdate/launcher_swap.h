// Puts a checked new launcher in place of the running one and starts it. Each step leaves a
// launcher at exePath that starts, whenever the process is killed: the running file is first
// given a second name (never moving it), then the new file replaces it in one rename, and a
// failed start renames the set-aside file back in one rename.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/processes.h"

namespace varnok::selfupdate {

// Why a self-update gave up: the step's name ("download", "checksum", "backup", "swap",
// "start") and the errno that decided it (0 when none is known).
struct StepFailure {
  std::string step;
  int error = 0;
};

// "Step: " + step, with "  ·  system error N" when an error is known.
std::string failureDetail(const StepFailure& failure);

struct LauncherSwap {
  std::string exePath;   // the running launcher
  std::string download;  // the new launcher, its checksum checked
  std::string backup;    // a free name beside exePath for the running launcher
  // Starts a program (platform::Processes::start, where it may run).
  std::function<platform::StartResult(const platform::StartRequest&)> start;
  // The new launcher starts in simple mode too: "-simple" is the only way into it.
  bool simpleMode = false;
};

// backup: `backup` becomes a second name of the running file (a hard link; a copy, synced,
// where the file system has no links), never replacing anything. swap: the download is made
// executable, synced and renamed over exePath; on failure the backup name goes again. start:
// exePath is started with "-ignoreinstances" (and "-simple" in simple mode) in its folder; on failure the backup is renamed back
// over exePath. nullopt when the new launcher runs: the caller ends this process.
std::optional<StepFailure> swapAndStart(const LauncherSwap& swap);

}  // namespace varnok::selfupdate
