// The patcher's state machine: one object bound to the game folder that runs one
// check-and-update at a time on its own worker thread. A run ends with the game current, freshly
// installed from the full-install set, updated to the current version, or handed to the
// launcher's self-update. It publishes a small status and counters that the UI thread reads
// through snapshot(). A repair is the same run with full verification forced.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "patcher/download_engine.h"
#include "patcher/file_list.h"
#include "patcher/file_ops.h"
#include "patcher/manifest_fetch.h"
#include "patcher/patch_errors.h"
#include "patcher/run_plan.h"
#include "patcher/verify.h"

namespace varnok::patcher {

enum class PatchState : std::int32_t {
  Idle = 0,
  Checking = 1,
  Verifying = 2,
  Downloading = 3,
  Paused = 4,
  Error = 5,
  Ready = 6,
};


struct PatchSnapshot {
  PatchState state = PatchState::Idle;
  std::string title;
  std::string message;
  std::string currentFile;
  std::int64_t passBytes = 0;
  std::int64_t runBytes = 0;  // earlierBytes + passBytes
  std::int64_t passTotal = 0;
  std::int32_t fileIndex = 0;
  std::int32_t fileCount = 0;
  std::int32_t shownVersion = 0;
  double progress = 0;  // percent, 0 ... 100
  PatchErrorDetails error;  // in the state Error: why
};

// A newer launcher found by a run, for the self-update.
struct LauncherOffer {
  std::int32_t version = 0;
  std::string checksum;
  std::int64_t size = 0;
  std::string root;
};

// What a run tells its owner. Both are called on the session thread (the one a run works on),
// never on the thread that started the run, and after the session's own locks are released, so
// a callback may call snapshot() or launcherOffer(); it must not call start() or stop(). A
// callback hands the news on (to the UI thread's loop, to a queue) and returns at once: the run
// waits for it. Either may be empty.
struct PatchCallbacks {
  // The run's state, title or message changed; `now` is the snapshot right after the change.
  std::function<void(const PatchSnapshot& now)> onStateChanged;
  // The version document offers a newer launcher: the run ended without touching the game
  // (isRunning() is already false), and the self-update takes over.
  std::function<void(const LauncherOffer& offer)> onLauncherOffer;
};

struct PatchSessionConfig {
  std::string gameFolder;
  ManifestSource source;                              // where the signed documents come from
  std::string host = base::product::kSiteHost;              // named in the messages
  PatchCallbacks callbacks;
  FileOps fileOps = realFileOps();
  // The download speed cap in bytes per second (0: none), asked at each file transfer's start,
  // on the session's thread.
  std::function<std::int64_t()> speedLimit;
};

// The installed-version file "kaldor.ini": its number (0 when missing or unreadable), and the
// number written alone, atomically.
std::int32_t readInstalledVersion(const std::string& gameFolder);
bool writeInstalledVersion(const std::string& gameFolder, std::int32_t version);

// Appends to "unins.ini" each entry's path not already listed there, one per line. A link or
// special file at that name is replaced by a real record, never read or written through.
bool appendInstallRecord(const std::string& gameFolder, const std::vector<ManifestEntry>& list);

class PatchSession {
 public:
  explicit PatchSession(PatchSessionConfig config);
  ~PatchSession();  // stops and joins a run under way
  PatchSession(const PatchSession&) = delete;
  PatchSession& operator=(const PatchSession&) = delete;

  // UI thread.
  void start(PatchMode mode);  // nothing while a run is under way
  void pause();
  void resume();
  void stop();  // joins the worker (unless called from it)
  bool isRunning() const { return running_.load(); }
  // stop() was called and the run has not started again.
  bool stopRequested() const { return stopRequested_.load(); }
  PatchSnapshot snapshot() const;
  LauncherOffer launcherOffer() const;
  // The next run does not offer a launcher update (set after a failed self-update).
  void setSkipLauncherCheck(bool skip) { skipLauncherCheck_.store(skip); }
  bool skipLauncherCheck() const { return skipLauncherCheck_.load(); }
  std::int32_t lastErrno() const { return counters_.lastErrno.load(); }
  const std::string& gameFolder() const { return config_.gameFolder; }
  // Between runs only (a new install folder chosen); false while a run is under way.
  bool setGameFolder(const std::string& folder);

  // Worker thread.
  void publishStatus(PatchState state, const std::string& title, const std::string& message);
  bool waitWhilePaused();  // false when the wait ended in a stop

  // What a download pass that fails reports: the error of files that could not be saved (its
  // message; null: the install's), and the text before the host when files did not arrive.
  struct DownloadFailureTexts {
    PatchError notWritten;
    std::function<std::string()> notWrittenMessage;
    std::string connectionMessage;
  };

 private:
  void run(PatchMode mode);
  // The run: the facts gathered, the plan (planRun) asked, its steps run.
  void runSteps(PatchMode mode);
  // The steps. Each publishes its own error; false (or a void return) ends the run.
  void offerLauncher(const VersionInfo& info, const std::string& root);
  // True when files of the current list, or base files it does not name, are gone; the latter
  // go into `baseRepair`, marked for download.
  bool checkCompleteness(const std::string& currentRoot, const std::string& fullRoot,
                         std::vector<ManifestEntry>& baseRepair);
  // True when an update is to follow (the base is older than the game).
  bool installBase(const VersionInfo& info, const std::string& fullRoot);
  void updateTo(const RunPlan& plan, std::int32_t installed, const std::string& fullRoot,
                std::vector<ManifestEntry>& baseRepair);
  // Downloads the marked entries of `list`: false when the pass was stopped or failed (the
  // failure published).
  bool downloadOrFail(const PassContext& pass, const std::string& root, std::vector<ManifestEntry>& list,
                      std::int32_t count, std::int64_t bytes, const DownloadFailureTexts& texts,
                      const std::vector<DeltaEntry>& deltas = {});
  // The install could not be written: its error, with the last errno.
  void notWritten();
  PassContext passContext();
  void setCurrentFile(const std::string& name);
  // The state Error with the code's title; `list`: the entries whose failures it names.
  void error(PatchError code, const std::string& message, const std::vector<ManifestEntry>* list = nullptr);

  PatchSessionConfig config_;
  std::thread worker_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> paused_{false};
  // The session's own transfers (manifests and packed files) abort while it is set: a pause or a
  // stop. Nothing else of the launcher is cancelled with them.
  std::atomic<bool> cancelTransfers_{false};
  std::atomic<bool> skipLauncherCheck_{false};
  std::mutex pauseMutex_;
  std::condition_variable pauseCondition_;

  mutable std::mutex statusMutex_;
  PatchState state_ = PatchState::Idle;
  std::string title_;
  std::string message_;
  std::string currentFile_;
  PatchErrorDetails error_;  // of the last error, under statusMutex_

  PatchCounters counters_;
  std::atomic<std::int32_t> shownVersion_{0};

  mutable std::mutex offerMutex_;
  LauncherOffer offer_;
};

}  // namespace varnok::patcher
