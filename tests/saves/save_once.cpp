// Makes one of the launcher's saves through the launcher's own code, for the tests that kill it
// while it writes (tests/unit/save_kill_test.cpp). It prints "saving" just before the save
// starts, so that a kill is timed from there.
//
//   save_once settings DIR a|b|loop        the settings file DIR/settings.ini (DIR is the exe folder too)
//   save_once sealed-key DIR                a first sealed value: the key file DIR/launcher.key, then the settings
//   save_once gameconfig DIR a|b|loop       DIR/game/UserData/kaldor.cfg through the page's "gameConfigSave"
//   save_once install-record DIR a|b|loop   the install record of DIR/game in DIR/data/installs
//   save_once launcher-swap DIR a|b|loop    DIR/VarnokAutopatcher.exe replaced by the launcher of the version
//   save_once launcher-cleanup DIR          what a starting launcher removes of earlier swaps
//
// "loop" saves version b, then a, then b... until the process is killed. Exit code 0 when the
// save succeeded, 1 when it reported a failure, 2 for a wrong command line.
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "base/files.h"
#include "base/unique_fd.h"
#include "core/module_registry.h"
#include "core/settings_service.h"
#include "core/switchboard.h"
#include "fakes/fake_event_loop.h"
#include "fakes/fake_page_view.h"
#include "fakes/fake_secret_store.h"
#include "gameconfig/gameconfig_module.h"
#include "host/page_calls.h"
#include "host/page_contract.h"
#include "host/ui_bridge.h"
#include "install/install_records.h"
#include "saves/save_versions.h"
#include "selfupdate/launcher_files.h"
#include "selfupdate/launcher_swap.h"
#include "selfupdate/leftover_cleanup.h"

extern char** environ;

namespace varnok::test::saves {
namespace {

void saving() {
  std::fputs("saving\n", stdout);
  std::fflush(stdout);
}

// Runs `save` with the version once, or with b, a, b, ... until killed.
int run(const std::string& version, const std::function<bool(char)>& save) {
  saving();
  if (version != "loop") return save(version[0]) ? 0 : 1;
  for (char next = 'b';; next = next == 'a' ? 'b' : 'a') {
    if (!save(next)) return 1;
  }
}

// Without a secret store, as in a session that has none: the key goes to the key file.
struct NoSecretStore : FakeSecretStore {
  NoSecretStore() { unavailable = true; }
};

int settings(const std::string& dir, const std::string& version) {
  NoSecretStore secrets;
  core::SettingsService service(secrets, dir, dir, kMachineId, kUserId);
  service.load();
  return run(version, [&](char v) { return service.change([v](core::Settings& s) { settingsVersion(s, v); }); });
}

int sealedKey(const std::string& dir) {
  NoSecretStore secrets;
  core::SettingsService service(secrets, dir, dir, kMachineId, kUserId);
  service.load();
  saving();
  const bool saved = service.change([](core::Settings& s) {
    s.token = "token-b";
    s.heroClaim = "claim-b";
  });
  // A value that could not be sealed is not saved: that is a failure here.
  return saved && base::files::fileExists(dir + "/launcher.key") ? 0 : 1;
}

int gameConfig(const std::string& dir, const std::string& version) {
  NoSecretStore secrets;
  core::SettingsService settings(secrets, dir + "/data", dir + "/data", kMachineId, kUserId);
  settings.load();
  if (settings.get().gamePath != dir + "/game" &&
      !settings.change([&](core::Settings& s) { s.gamePath = dir + "/game"; }))
    return 1;
  FakeEventLoop loop;
  core::Switchboard switchboard;
  core::CommandTable commands;
  host::UiBridge bridge{commands};
  FakePageView view;
  bridge.setView(&view);
  host::PageCalls page{bridge};
  core::ModuleRegistry registry{commands, switchboard, loop, host::pageCommands()};
  gameconfig::GameConfigServices services{registry, settings, page};
  services.runningClients = [] { return std::optional<int>(0); };
  gameconfig::GameConfigModule module(std::move(services));
  return run(version, [&](char v) {
    view.scripts.clear();
    bridge.dispatch(nlohmann::json{{"cmd", "gameConfigSave"}, {"payload", {{"values", configValues(v)}}}}.dump());
    for (const std::string& script : view.scripts)
      if (script.starts_with("LauncherUI.gameConfigResult(") && script.find("\"ok\":true") != std::string::npos)
        return true;
    return false;
  });
}

int installRecord(const std::string& dir, const std::string& version) {
  const std::string folder = dir + "/game";
  return run(version,
             [&](char v) { return install::registerUninstall(dir + "/data", folder, recordLauncher(folder, v)); });
}

// The new launcher as the download leaves it: written in place, as it arrives.
bool writeDownload(const std::string& path, const std::string& bytes) {
  base::UniqueFd fd{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
  return fd.valid() && base::files::writeAll(fd.get(), bytes.data(), bytes.size()) && fd.close();
}

platform::StartResult startProgram(const platform::StartRequest& request) {
  std::vector<char*> argv{const_cast<char*>(request.program.c_str())};
  for (const std::string& arg : request.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, request.program.c_str(), nullptr, nullptr, argv.data(), environ);
  return error == 0 ? platform::StartResult{static_cast<std::uint32_t>(pid), 0} : platform::StartResult{0, error};
}

int launcherSwap(const std::string& dir, const std::string& version) {
  const bool looping = version == "loop";
  return run(version, [&](char v) {
    // In the loop this process goes on as the new launcher would once it has shown its page: it
    // removes what the swap left.
    if (looping) selfupdate::cleanupOldLauncherFiles(dir, selfupdate::SetAside::Remove);
    selfupdate::LauncherSwap swap;
    swap.exePath = dir + "/VarnokAutopatcher.exe";
    swap.download = dir + selfupdate::kDownloadFile;
    swap.backup = selfupdate::freeBackupName(dir, base::files::monotonicMs());
    swap.start = looping ? [](const platform::StartRequest&) { return platform::StartResult{1, 0}; }
                         : std::function<platform::StartResult(const platform::StartRequest&)>(startProgram);
    return writeDownload(swap.download, launcherScript(v)) && !selfupdate::swapAndStart(swap);
  });
}

}  // namespace
}  // namespace varnok::test::saves

int main(int argc, char** argv) {
  using namespace varnok::test::saves;
  const std::string kind = argc > 1 ? argv[1] : "";
  const std::string dir = argc > 2 ? argv[2] : "";
  const std::string version = argc > 3 ? argv[3] : "";
  const bool versioned = version == "a" || version == "b" || version == "loop";
  if (!dir.empty() && versioned) {
    if (kind == "settings") return settings(dir, version);
    if (kind == "gameconfig") return gameConfig(dir, version);
    if (kind == "install-record") return installRecord(dir, version);
    if (kind == "launcher-swap") return launcherSwap(dir, version);
  }
  if (!dir.empty() && argc == 3) {
    if (kind == "sealed-key") return sealedKey(dir);
    if (kind == "launcher-cleanup") {
      varnok::selfupdate::cleanupOldLauncherFiles(dir, varnok::selfupdate::SetAside::Remove);
      return 0;
    }
  }
  std::fprintf(stderr, "usage: save_once settings|gameconfig|install-record|launcher-swap DIR a|b|loop\n"
                       "       save_once sealed-key|launcher-cleanup DIR\n");
  return 2;
}
