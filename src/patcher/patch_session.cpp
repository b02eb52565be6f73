#include "patcher/patch_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <sstream>

#include "base/files.h"
#include "base/product.h"
#include "base/unique_fd.h"
#include "net/transfer.h"
#include "patcher/delta_list.h"
#include "patcher/folder_handles.h"

namespace varnok::patcher {
namespace {

// Messages the player sees (the titles come with the error codes). The dashes are em dashes,
// the list separator is space, middle dot, space.
constexpr char kInvalidVersion[] = "The update server returned an invalid version file.";
constexpr char kInstallInfoFailedMessage[] =
    "Could not load or verify the game file list. Check your connection, then retry.";
constexpr char kInstallNotWrittenMessage[] =
    "Some files could not be saved. Check free disk space and that the folder is writable, then retry.";
constexpr char kResumesNote[] = ". Check your connection, then retry \u2014 the download resumes from where it stopped.";
constexpr char kInsecureNote[] =
    " sent the download of game files on to an insecure (http://) address, so they were not downloaded. Retry "
    "later; if it happens again, tell the game's support.";
constexpr char kListSeparator[] = " \u00B7 ";

constexpr char kReadyLatest[] = "Latest version installed \u2014 you are ready to play.";
constexpr char kReadyInstalled[] = "Installation complete \u2014 you are ready to play.";
constexpr char kReadyIntact[] = "All files verified \u2014 your client is intact.";
constexpr char kReadyUpToDate[] = "All files up to date \u2014 you are ready to play.";
constexpr char kReadyUpdated[] = "Update complete \u2014 you are ready to play.";

// The folders a full install creates beside the game's files.
constexpr const char* kInstallFolders[] = {"/screenshot", "/syserr", "/upload", "/lib", "/lib/log"};

// Up to three failed entries in list order, each "path · ", or "path: reason · " `withReasons`.
std::string failedList(const std::vector<ManifestEntry>& list, bool withReasons) {
  std::string text;
  int named = 0;
  for (const ManifestEntry& entry : list) {
    if (!entry.failed) continue;
    text += entry.path;
    if (withReasons) text += ": " + entry.reason;
    // The separator also follows the last name, because the callers join their closing words
    // straight on: "a.dat · Close the game, then retry."
    text += kListSeparator;
    if (++named == 3) break;
  }
  return text;
}

// The base install and the restore of base files fail as an install does.
const PatchSession::DownloadFailureTexts kBaseFilesFailure{PatchError::InstallNotWritten, nullptr,
                                                           "Could not download all game files from "};

// Gives the byte total for a list that no scan has measured; for the other passes verifyFiles
// supplies it as needBytes.
std::int64_t packedBytesOf(const std::vector<ManifestEntry>& list) {
  std::int64_t sum = 0;
  for (const ManifestEntry& entry : list) sum = addSizes(sum, entry.packedSize);
  return sum;
}

}  // namespace

// 0 stands for a missing file as well as for an update that did not finish, since runSteps writes
// 0 before it changes files; the next run treats both as not current.
std::int32_t readInstalledVersion(const std::string& gameFolder) {
  std::optional<std::string> text = base::files::readFile(gameFolder + base::product::kInstalledVersionFile);
  return text ? readManifestNumber(*text) : 0;
}

bool writeInstalledVersion(const std::string& gameFolder, std::int32_t version) {
  return base::files::writeFileAtomic(gameFolder + base::product::kInstalledVersionFile, std::to_string(version));
}

// False means the record could not be opened, written or closed. runSteps ignores the result, so a
// failed record does not fail an install or update.
bool appendInstallRecord(const std::string& gameFolder, const std::vector<ManifestEntry>& list) {
  std::string path = gameFolder + base::product::kUninstallInfo;
  // The record is the game folder's own file: a link, FIFO or other special file standing at its
  // name is neither read nor written through but replaced by a real record.
  struct stat st {};
  // lstat looks at the name itself; stat would follow a link and report the regular file behind
  // it. A folder at that name is left alone.
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) ::unlink(path.c_str());
  base::UniqueFd fd{base::files::openRegularFile(AT_FDCWD, path, O_RDWR | O_APPEND | O_NOFOLLOW)};
  // O_EXCL makes the creation fail if something has appeared at the name since the first open,
  // instead of opening it.
  if (!fd.valid() && errno == ENOENT)
    fd.reset(base::files::openRegularFile(AT_FDCWD, path, O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW, 0644));
  if (!fd.valid()) return false;
  std::set<std::string> listed;
  std::string existing = base::files::readAll(fd.get()).value_or("");
  std::istringstream lines(existing);
  for (std::string line; std::getline(lines, line);) listed.insert(line);
  std::string added;
  // A record whose last line was cut short gets its line feed before anything is appended.
  if (!existing.empty() && existing.back() != '\n') added += '\n';
  // insert() reports whether the path was new, which also drops repeats within the list. With a
  // record "a\nb" and the entries b, c, c, the text to append is "\nc\n".
  for (const ManifestEntry& entry : list)
    if (listed.insert(entry.path).second) added += entry.path + "\n";
  if (added.empty() || added == "\n") return fd.close();
  // One write: a process killed meanwhile leaves the record without the new lines, not half a path.
  bool ok = ::write(fd.get(), added.data(), added.size()) == static_cast<ssize_t>(added.size());
  return fd.close() && ok;
}

PatchSession::PatchSession(PatchSessionConfig config) : config_(std::move(config)) {
  // The token points into this object, so a copied session would watch the wrong flag. The
  // manifest fetches use these options directly, and passContext() copies them for file transfers.
  config_.source.transfer.cancel = &cancelTransfers_;
}

PatchSession::~PatchSession() { stop(); }

void PatchSession::start(PatchMode mode) {
  if (running_.load()) return;
  // A worker that has finished stays joinable until joined, and assigning a new thread over a
  // joinable one would terminate the process.
  if (worker_.joinable()) worker_.join();
  stopRequested_.store(false);
  paused_.store(false);
  cancelTransfers_.store(false);
  // Set before the thread exists: set afterwards, it could overwrite the false of a run that ended
  // at once and leave the session busy for good.
  running_.store(true);
  worker_ = std::thread([this, mode] { run(mode); });
}

void PatchSession::pause() {
  if (!running_.load()) return;
  // Raised before the cancel flag, so that a worker reacting to the cancelled transfer finds the
  // pause in place; otherwise waitWhilePaused() could return without waiting.
  paused_.store(true);
  cancelTransfers_.store(true);
}

void PatchSession::resume() {
  {
    // The waiter tests paused_ under this mutex. Without the lock, the change and the notification
    // could fall between its test and its sleep, and the wakeup would be lost. The cancel flag
    // stays set here; the worker clears it in waitWhilePaused().
    std::lock_guard<std::mutex> lock(pauseMutex_);
    paused_.store(false);
  }
  pauseCondition_.notify_all();
}

void PatchSession::stop() {
  // Raised before paused_ is cleared, so a worker woken from a pause sees the stop and does not
  // take it for a resume.
  stopRequested_.store(true);
  cancelTransfers_.store(true);
  {
    std::lock_guard<std::mutex> lock(pauseMutex_);
    paused_.store(false);
  }
  pauseCondition_.notify_all();
  // A thread cannot join itself, so a call from the worker just sets the flags and returns.
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) {
    worker_.join();
  }
}

bool PatchSession::setGameFolder(const std::string& folder) {
  if (running_.load()) return false;
  // The flag can already be false while the thread is still returning, as after a launcher offer;
  // the join makes sure no thread uses config_ during the change.
  if (worker_.joinable()) worker_.join();
  config_.gameFolder = folder;
  return true;
}

PatchSnapshot PatchSession::snapshot() const {
  PatchSnapshot s;
  std::lock_guard<std::mutex> lock(statusMutex_);
  s.state = state_;
  s.title = title_;
  s.message = message_;
  s.currentFile = currentFile_;
  // error_ keeps the details of an earlier failure after a new run begins, so they are given out
  // in the state Error and left empty otherwise.
  s.error = state_ == PatchState::Error ? error_ : PatchErrorDetails{};
  s.passBytes = counters_.passBytes.load();
  s.runBytes = counters_.earlierBytes.load() + s.passBytes;
  s.passTotal = counters_.passTotal.load();
  s.fileIndex = counters_.fileIndex.load();
  s.fileCount = counters_.fileCount.load();
  s.shownVersion = shownVersion_.load();
  // A scan advances by files, the other states by bytes: 30 of 120 files give 25 percent. A total
  // of 0 gives 0 rather than a division by zero.
  if (s.state == PatchState::Verifying)
    s.progress = s.fileCount > 0 ? s.fileIndex * 100.0 / s.fileCount : 0;
  else
    s.progress = s.passTotal > 0 ? static_cast<double>(s.passBytes) * 100.0 / static_cast<double>(s.passTotal) : 0;
  // The counters are loaded one after the other while the worker changes them, so a quotient may
  // fall outside the range.
  s.progress = std::clamp(s.progress, 0.0, 100.0);
  return s;
}

LauncherOffer PatchSession::launcherOffer() const {
  std::lock_guard<std::mutex> lock(offerMutex_);
  return offer_;
}

void PatchSession::publishStatus(PatchState state, const std::string& title, const std::string& message) {
  {
    std::lock_guard<std::mutex> lock(statusMutex_);
    state_ = state;
    title_ = title;
    message_ = message;
  }
  if (config_.callbacks.onStateChanged) config_.callbacks.onStateChanged(snapshot());
}

void PatchSession::error(PatchError code, const std::string& message, const std::vector<ManifestEntry>* list) {
  PatchErrorDetails details;
  details.code = code;
  details.systemError = counters_.lastErrno.load();
  if (list)
    for (const ManifestEntry& entry : *list)
      if (entry.failed) details.failedFiles.push_back(entry.path);
  {
    std::lock_guard<std::mutex> lock(statusMutex_);
    error_ = std::move(details);
  }
  publishStatus(PatchState::Error, errorTitle(code), message);
}

bool PatchSession::waitWhilePaused() {
  publishStatus(PatchState::Paused, {}, {});
  {
    std::unique_lock<std::mutex> lock(pauseMutex_);
    // The condition is tested before sleeping, so a resume() or stop() that came before the worker
    // got here is not missed.
    pauseCondition_.wait(lock, [this] { return !paused_.load() || stopRequested_.load(); });
  }
  if (stopRequested_.load()) return false;
  // Cleared after the stop check: transfers may run again after a resume, but must stay cancelled
  // after a stop.
  cancelTransfers_.store(false);
  publishStatus(PatchState::Downloading, {}, {});
  return true;
}

void PatchSession::setCurrentFile(const std::string& name) {
  std::lock_guard<std::mutex> lock(statusMutex_);
  currentFile_ = name;
}

// The context holds pointers and callbacks into this session, so it must not outlive it; runSteps
// keeps it as a local.
PassContext PatchSession::passContext() {
  PassContext pass;
  pass.gameFolder = config_.gameFolder;
  pass.counters = &counters_;
  pass.stopRequested = &stopRequested_;
  pass.setCurrentFile = [this](const std::string& name) { setCurrentFile(name); };
  pass.publishDownloading = [this] { publishStatus(PatchState::Downloading, {}, {}); };
  pass.waitWhilePaused = [this] { return waitWhilePaused(); };
  // Called for each transfer, so a changed speed limit applies from the next file on, while the
  // copied options keep the session's cancel token.
  pass.transfer = [this] {
    net::TransferOptions options = config_.source.transfer;
    options.maxBytesPerSecond = config_.speedLimit ? config_.speedLimit() : 0;
    return options;
  };
  pass.fileOps = config_.fileOps;
  return pass;
}

void PatchSession::run(PatchMode mode) {
  runSteps(mode);
  // runSteps returns from many places, and clearing the flag here covers them all. The launcher
  // offer clears it earlier by itself.
  running_.store(false);
}

void PatchSession::runSteps(PatchMode mode) {
  const std::string& folder = config_.gameFolder;
  const ManifestSource& source = config_.source;
  counters_.earlierBytes.store(0);
  counters_.passBytes.store(0);
  counters_.lastErrno.store(0);
  shownVersion_.store(readInstalledVersion(folder));
  publishStatus(PatchState::Checking, {}, {});

  // A relative or empty folder would put the game's files wherever the process happens to be.
  if (folder.empty() || folder[0] != '/') return error(PatchError::InstallNotWritten, kInstallNotWrittenMessage);

  VersionInfo info;
  std::string chosenRoot;
  if (!fetchLatestForChannel(info, chosenRoot, source))
    return error(PatchError::CannotReach, "Could not load the version info from " + config_.host + ".");

  const LocalState local{readInstalledVersion(folder),
                         base::files::fileExists(folder + base::product::kIncompleteMarker),
                         base::files::fileExists(folder + "/" + base::product::kClientExe)};
  const OfferedVersions offered{info.gameVersion, info.baseVersion, info.launcherVersion};
  const std::string fullRoot = baseRoot(source.patchRoot, info.baseVersion);
  std::vector<ManifestEntry> baseRepair;
  const RunPlan plan = planRun(mode, local, offered, !skipLauncherCheck_.load(), base::product::kLauncherBuild, [&] {
    return checkCompleteness(versionRoot(source.patchRoot, info.gameVersion), fullRoot, baseRepair);
  });
  if (plan.step == RunStep::OfferLauncher) return offerLauncher(info, chosenRoot);
  skipLauncherCheck_.store(false);

  switch (plan.step) {
    case RunStep::InvalidVersion: return error(PatchError::CannotReach, kInvalidVersion);
    case RunStep::UpToDate:
      shownVersion_.store(plan.target);
      return publishStatus(PatchState::Ready, {}, kReadyLatest);
    case RunStep::NotAvailable:
      return error(PatchError::InstallerNotReady,
                   "The game files are not available to install right now. Please retry in a moment, or "
                   "download the full client from " + config_.host + "/download.");
    case RunStep::BaseInstall:
      if (!installBase(info, fullRoot)) return;
      break;
    default: break;
  }
  updateTo(plan, local.installedVersion, fullRoot, baseRepair);
}

void PatchSession::offerLauncher(const VersionInfo& info, const std::string& root) {
  const LauncherOffer offer{info.launcherVersion, info.launcherChecksum, info.launcherSize, root};
  {
    std::lock_guard<std::mutex> lock(offerMutex_);
    offer_ = offer;
  }
  // The run is over before the offer goes out: the owner may act on it before this thread
  // returns, and whatever it starts next (a self-update, or a game run when the self-update
  // is skipped) must find the session idle. start() joins this thread. The game is not touched.
  running_.store(false);
  if (config_.callbacks.onLauncherOffer) config_.callbacks.onLauncherOffer(offer);
}

bool PatchSession::checkCompleteness(const std::string& currentRoot, const std::string& fullRoot,
                                     std::vector<ManifestEntry>& baseRepair) {
  const std::string& folder = config_.gameFolder;
  // The lists' sizes are not this run's total.
  const std::int64_t savedTotal = counters_.passTotal.load();
  std::vector<ManifestEntry> currentList = fetchFileList(currentRoot, &counters_.passTotal, config_.source);
  std::vector<ManifestEntry> baseList;
  if (!currentList.empty()) baseList = fetchFileList(fullRoot, &counters_.passTotal, config_.source);
  counters_.passTotal.store(savedTotal);
  const bool missing = std::any_of(currentList.begin(), currentList.end(),
                                   [&](const ManifestEntry& e) { return !existsLocally(folder, e); });
  std::set<std::string> currentPaths;
  for (const ManifestEntry& entry : currentList) currentPaths.insert(normalizePath(entry.path));
  for (ManifestEntry& entry : baseList) {
    if (currentPaths.count(normalizePath(entry.path)) || isPreserved(entry) || existsLocally(folder, entry)) continue;
    entry.needsDownload = true;
    baseRepair.push_back(entry);
  }
  return missing || !baseRepair.empty();
}

void PatchSession::notWritten() {
  counters_.lastErrno.store(errno);
  error(PatchError::InstallNotWritten, kInstallNotWrittenMessage);
}

bool PatchSession::downloadOrFail(const PassContext& pass, const std::string& root, std::vector<ManifestEntry>& list,
                                  std::int32_t count, std::int64_t bytes, const DownloadFailureTexts& texts,
                                  const std::vector<DeltaEntry>& deltas) {
  DownloadResult downloaded;
  if (!downloadFiles(pass, root, list, count, bytes, downloaded, deltas)) return false;  // stopped
  if (downloaded.writeFailures > 0) {
    error(texts.notWritten, texts.notWrittenMessage ? texts.notWrittenMessage() : kInstallNotWrittenMessage, &list);
    return false;
  }
  if (downloaded.failures > 0) {
    // Files that did not arrive: a refused insecure address says so, anything else is the connection.
    if (downloaded.insecureFailures > 0)
      error(PatchError::InsecureAddress, "The update server " + config_.host + kInsecureNote, &list);
    else
      error(PatchError::ConnectionLost, texts.connectionMessage + config_.host + kResumesNote, &list);
    return false;
  }
  return true;
}

bool PatchSession::installBase(const VersionInfo& info, const std::string& fullRoot) {
  const std::string& folder = config_.gameFolder;
  if (!base::files::writeFileAtomic(folder + base::product::kIncompleteMarker, "1")) {
    notWritten();
    return false;
  }
  std::vector<ManifestEntry> baseList = fetchFileList(fullRoot, &counters_.passTotal, config_.source);
  if (baseList.empty()) {
    error(PatchError::InstallInfoFailed, kInstallInfoFailedMessage);
    return false;
  }
  PassContext pass = passContext();
  publishStatus(PatchState::Verifying, {}, {});
  VerifyResult verified;
  if (!verifyFiles(pass, baseList, verified)) return false;  // open failures are not reported here
  if (verified.needCount > 0 &&
      !downloadOrFail(pass, fullRoot, baseList, verified.needCount, verified.needBytes, kBaseFilesFailure))
    return false;
  // Walked from the game folder: a link planted in place of one of them is not followed.
  FolderHandles installFolders(folder);
  int folderError = 0;
  for (const char* sub : kInstallFolders) installFolders.open(sub, true, folderError);
  appendInstallRecord(folder, baseList);
  if (!writeInstalledVersion(folder, info.baseVersion)) {
    notWritten();
    return false;
  }
  ::unlink((folder + base::product::kIncompleteMarker).c_str());
  if (info.baseVersion >= info.gameVersion) {
    shownVersion_.store(info.baseVersion);
    publishStatus(PatchState::Ready, {}, kReadyInstalled);
    return false;  // nothing more to update
  }
  return true;
}

void PatchSession::updateTo(const RunPlan& plan, std::int32_t installed, const std::string& fullRoot,
                            std::vector<ManifestEntry>& baseRepair) {
  const std::string& folder = config_.gameFolder;
  const std::int32_t target = plan.target;
  const std::string currentRoot = versionRoot(config_.source.patchRoot, target);
  std::vector<ManifestEntry> current;
  if (plan.ownVersion) {
    // A repair of a folder newer than the document checks against its own version's list, when
    // the server still has it.
    current = fetchFileList(currentRoot, &counters_.passTotal, config_.source);
    if (current.empty()) return error(PatchError::CannotReach, kInvalidVersion);
  }

  PassContext pass = passContext();
  if (!baseRepair.empty()) {
    if (!downloadOrFail(pass, fullRoot, baseRepair, static_cast<std::int32_t>(baseRepair.size()),
                        packedBytesOf(baseRepair), kBaseFilesFailure))
      return;
    appendInstallRecord(folder, baseRepair);
  }
  // The folder counts as not current until the update ends well.
  if (!writeInstalledVersion(folder, 0)) return notWritten();
  if (current.empty()) current = fetchFileList(currentRoot, &counters_.passTotal, config_.source);
  if (current.empty())
    return error(PatchError::UpdateInfoFailed,
                 "Could not load or verify the file list for version " + std::to_string(target) + ".");
  appendInstallRecord(folder, current);
  shownVersion_.store(target);
  publishStatus(PatchState::Verifying, {}, {});
  VerifyResult verified;
  if (!verifyFiles(pass, current, verified)) return;
  if (verified.openFailures > 0)
    return error(PatchError::NotVerified,
                 "Files may be locked by the game or not readable for your user: " + failedList(current, false) +
                     "Close the game, then retry.",
                 &current);
  if (verified.needCount == 0) {
    if (!writeInstalledVersion(folder, target)) return notWritten();
    return publishStatus(PatchState::Ready, {}, plan.full ? kReadyIntact : kReadyUpToDate);
  }
  // Files that changed since an earlier version may come as deltas: the version's signed delta
  // list, when it has one that verifies (otherwise every file comes whole, as from a server
  // without deltas).
  const std::vector<DeltaEntry> deltas = fetchDeltaList(currentRoot, config_.source);
  const DownloadFailureTexts updateFailure{
      PatchError::UpdateNotWritten,
      [&current] {
        return "Some files could not be saved (" + failedList(current, true) +
               "close every Varnok window, or make the game folder writable for your user, then retry).";
      },
      "Could not download all files from "};
  if (!downloadOrFail(pass, currentRoot, current, verified.needCount, verified.needBytes, updateFailure, deltas)) return;
  if (!writeInstalledVersion(folder, target)) return notWritten();
  // A full check of a folder that already had this version only restored files.
  publishStatus(PatchState::Ready, {}, plan.full && installed >= target ? kReadyIntact : kReadyUpdated);
}

}  // namespace varnok::patcher
