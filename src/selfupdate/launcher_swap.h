// Puts a checked new launcher in place of the running one and starts it. Each step leaves a
// launcher at exePath that starts, whenever the process is killed: the running file is first
// given a second name (never moving it), then the new file replaces it in one rename, and a
// failed start renames the set-aside file back in one rename. A started launcher has not proved
// itself yet: the set-aside file stays until it has shown its page (or its simple window) once,
// and is renamed back when it ends before that.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/processes.h"

namespace varnok::selfupdate {

// How long a started launcher may take to show its page before it counts as failed.
inline constexpr int kFirstShowLimitMs = 120'000;

// Why a self-update gave up: the step's name ("download", "checksum", "backup", "swap",
// "start") and the errno that decided it (0 when none is known).
struct StepFailure {
  std::string step;
  int error = 0;
};

// "Step: " + step, with "  ·  system error N" when an error is known.
std::string failureDetail(const StepFailure& failure);

// The started launcher, watched until it has shown its page once. It says so by removing the
// set-aside launcher: its leftover cleanup takes the backups only once it has shown itself.
struct FirstShowWatch {
  std::function<bool()> running;     // it still runs; empty: the start alone counts
  std::function<void()> end;         // ends it (its time ran out)
  std::function<bool(int ms)> wait;  // waits; false when this launcher is on its way out
  int limitMs = kFirstShowLimitMs;
};

enum class FirstShow {
  Shown,      // the set-aside launcher is gone: the new one showed itself
  Ended,      // it ended first
  TimedOut,   // it did not show itself in time and was ended
  Abandoned,  // this launcher is exiting; the new one runs on and may still show itself
};

// Watches `backup` and the started launcher until one of the outcomes above.
FirstShow awaitFirstShow(const std::string& backup, const FirstShowWatch& watch);

struct LauncherSwap {
  std::string exePath;   // the running launcher
  std::string download;  // the new launcher, its checksum checked
  std::string backup;    // a free name beside exePath for the running launcher
  // Starts a program (platform::Processes::start, where it may run).
  std::function<platform::StartResult(const platform::StartRequest&)> start;
  // The new launcher starts in simple mode too: "-simple" is the only way into it.
  bool simpleMode = false;
  FirstShowWatch firstShow;
};

// backup: `backup` becomes a second name of the running file (a hard link; a copy, synced,
// where the file system has no links), never replacing anything. swap: the download is made
// executable, synced and renamed over exePath; on failure the backup name goes again. start:
// exePath is started with "-ignoreinstances" (and "-simple" in simple mode) in its folder; on
// failure, or when it ends or runs out of time before it showed itself, the backup is renamed
// back over exePath. nullopt when the new launcher runs (or this launcher is exiting while it
// has not shown itself yet): the caller ends this process.
std::optional<StepFailure> swapAndStart(const LauncherSwap& swap);

}  // namespace varnok::selfupdate
