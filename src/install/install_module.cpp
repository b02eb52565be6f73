#include "install/install_module.h"

#include <algorithm>

#include "base/ascii_case.h"
#include "base/files.h"
#include "base/product.h"
#include "install/install_key.h"
#include "install/install_records.h"
#include "install/launcher_copy.h"
#include "install/shortcuts.h"

namespace varnok::install {
namespace {

constexpr char kInstallTitle[] = "Choose where to install Varnok";
constexpr char kGameFolderTitle[] = "Choose the Varnok game folder";
constexpr char kFolderError[] = "That folder could not be created. Pick another location (e.g. under your user folder).";
constexpr char kSpaceError[] = "Not enough free space on this disk. Free up space or choose a folder on another disk.";
constexpr char kCopyError[] = "The launcher could not be copied there. Try another location.";

// The picked folder itself when it is already named "Varnok" (in any case), else a "Varnok"
// folder inside it.
std::string installFolderFor(const std::string& picked) {
  // "/srv/games" gives "/srv/games/Varnok", while "/srv/varnok" is kept as it is. The root is
  // turned into an empty string below so that the result is "/Varnok" and not "//Varnok".
  std::string folder = normalizeInstallFolder(picked);
  std::string last = folder.substr(folder.find_last_of('/') + 1);
  if (base::equalsNoCase(last, base::product::kProductName)) return folder;
  return (folder == "/" ? std::string() : folder) + "/" + base::product::kProductName;
}

}  // namespace

InstallModule::InstallModule(InstallServices services) : services_(std::move(services)) {
  core::ModuleRegistry& registry = services_.registry;
  registry.command("chooseInstallPath", [this](const nlohmann::json&) { chooseInstallPath(); });
  registry.command("installConfirm", [this](const nlohmann::json& payload) { confirmInstall(payload); });
  registry.command("chooseGamePath", [this](const nlohmann::json&) { chooseGamePath(); });
}

void InstallModule::registerAtStart() {
  const base::paths::Paths& paths = services_.paths;
  // Runs again at each start from an install, which brings the version and launcher path in the
  // record up to date.
  if (base::paths::isInstallDir(paths.exeDir())) registerUninstall(paths.dataDir(), paths.exeDir(), paths.exePath());
}

bool InstallModule::needsInstall() const {
  const std::string& exeDir = services_.paths.exeDir();
  if (base::paths::isInstallDir(exeDir)) return false;
  const std::string& gamePath = services_.settings.get().gamePath;
  // A game path equal to exeDir needs no second look: the check above has just found that folder
  // not to be an install.
  return gamePath.empty() || gamePath == exeDir || !base::paths::isInstallDir(gamePath);
}

bool InstallModule::enterInstallModeIfNeeded(bool firstBoot) {
  if (!installMode_ && !(firstBoot && needsInstall())) return false;
  installMode_ = true;
  if (installPath_.empty()) installPath_ = services_.paths.defaultInstallDir();
  measureGame();
  showInstallStatus("");
  return true;
}

void InstallModule::measureGame() {
  if (!services_.measureGame || measuring_ || measuredBytes_ >= 0) return;
  measuring_ = true;
  std::weak_ptr<int> alive = alive_;
  services_.measureGame([this, alive](std::int64_t bytes) {
    if (alive.expired()) return;
    measuring_ = false;
    measuredBytes_ = std::max<std::int64_t>(0, bytes);
    if (installMode_) showInstallStatus(shownError_);
  });
}

std::int64_t InstallModule::needBytes() const {
  if (!services_.measureGame || measuredBytes_ == 0) return kInstallNeedBytes;
  return measuredBytes_ > 0 ? measuredBytes_ : -1;
}

void InstallModule::showInstallStatus(const std::string& error) {
  shownError_ = error;
  services_.page.call("setStatus", {{"state", "install"},
                                    {"installPath", installPath_},
                                    {"installNeedBytes", needBytes()},
                                    {"installFreeBytes", services_.freeBytes(installPath_)},
                                    {"installError", error}});
}

void InstallModule::chooseInstallPath() {
  // Only the install panel asks: a launcher that runs an install never shows it again.
  if (!installMode_ || !services_.folderPicker) return;
  std::weak_ptr<int> alive = alive_;
  services_.folderPicker->chooseFolder(kInstallTitle, installPath_, [this, alive](std::optional<std::string> picked) {
    if (alive.expired() || !picked || picked->empty()) return;
    installPath_ = installFolderFor(*picked);
    showInstallStatus("");
  });
}

void InstallModule::confirmInstall(const nlohmann::json& payload) {
  // The confirmation of the install panel, taken only while it shows: anything else asking an
  // installed launcher to copy itself, rewrite its entries and restart is ignored.
  if (!installMode_) return;
  std::string path;
  if (auto it = payload.find("path"); it != payload.end() && it->is_string()) path = it->get<std::string>();
  if (path.empty()) path = installPath_;
  if (path.empty()) return;
  const std::string folder = normalizeInstallFolder(path);
  // The panel shows the folder being confirmed, with whatever went wrong there.
  installPath_ = folder;
  const std::string target = (folder == "/" ? std::string() : folder) + "/" + base::product::kLauncherExeInInstall;

  if (!base::files::ensureFolders(target)) return showInstallStatus(kFolderError);
  // While the site's answer is awaited the check holds to the figure of a whole game.
  const std::int64_t need = needBytes() > 0 ? needBytes() : kInstallNeedBytes;
  std::int64_t free = services_.freeBytes(folder);
  if (free != -1 && free < need) return showInstallStatus(kSpaceError);
  // Paths compare exactly: on Linux two spellings that differ in case are two files.
  const std::string& exe = services_.paths.exePath();
  if (normalizeInstallFolder(exe) != target && !copyLauncher(exe, target)) return showInstallStatus(kCopyError);

  base::files::writeFileAtomic(folder + base::product::kInstallMarker, "", 0644);
  createShortcuts(services_.paths, services_.desktop, target);

  platform::StartRequest request;
  request.program = target;
  request.args = {"-ignoreinstances"};
  if (services_.simpleMode) request.args.push_back("-simple");
  request.workingFolder = folder;
  // Without a running copy this launcher must not end: the player would be left with nothing.
  if (!services_.processes || services_.processes->start(request).pid == 0) return showInstallStatus(kCopyError);
  installMode_ = false;
  if (services_.exitNow) services_.exitNow(0);
}

void InstallModule::chooseGamePath() {
  // The page is sent the folder still in use, so it does not go on showing another one.
  if (!patchIdle()) {
    services_.page.call("setGamePath", services_.settings.get().gamePath);
    return;
  }
  if (!services_.folderPicker) return;
  std::weak_ptr<int> alive = alive_;
  services_.folderPicker->chooseFolder(kGameFolderTitle, services_.settings.get().gamePath, [this, alive](std::optional<std::string> picked) {
    if (alive.expired() || !picked || picked->empty()) return;
    useGameFolder(*picked);
  });
}

void InstallModule::useGameFolder(const std::string& folder) {
  // A run started while the chooser was open keeps its folder: the page is told the one in use.
  if (!patchIdle() || !services_.patch.setGameFolder || !services_.patch.setGameFolder(folder)) {
    services_.page.call("setGamePath", services_.settings.get().gamePath);
    return;
  }
  services_.settings.change([&folder](core::Settings& s) { s.gamePath = folder; });
  services_.page.call("setGamePath", folder);
  services_.page.call("setStatus", {{"state", "checking"}});
  if (services_.patch.startUpdate) services_.patch.startUpdate();
}

// Without an idle callback the patcher counts as idle.
bool InstallModule::patchIdle() const { return !services_.patch.idle || services_.patch.idle(); }

}  // namespace varnok::install
