// The page's commands as App runs them, and what a booting page gets.
#include <nlohmann/json.hpp>

#include "app.h"
#include "host/bridge_commands.h"
#include "host/page_host.h"
#include "patcher/patch_cache.h"
#include "shell/paths.h"
#include "shell/settings_page.h"

namespace varnok {

namespace {
// What a full install needs on disk, shown on the install screen.
constexpr std::int64_t kInstallNeedBytes = 3'565'158'400;
}  // namespace

// Fills the bridge's command table. The handlers capture this and look up their targets when a
// command arrives, not when they are wired; those without use for the payload leave it unnamed.
void App::wirePageCommands() {
  auto& c = bridge_.commands;
  c.uiReady = [this](const nlohmann::json&) { onPageReady(); };
  c.applySettings = [this](const nlohmann::json& p) { applySettingsFromPage(p); };
  c.usageConsent = [this](const nlohmann::json& p) { answerUsageConsent(p); };
  c.uiBusy = [this](const nlohmann::json& p) { status_->uiBusy(p); };
  c.pause = [this](const nlohmann::json&) { status_->pause(); };
  c.resume = [this](const nlohmann::json&) { status_->resume(); };
  c.retry = [this](const nlohmann::json&) { status_->retry(); };
  c.repair = [this](const nlohmann::json&) { status_->repair(); };
  c.applyUpdate = [this](const nlohmann::json&) { status_->applyUpdate(); };
  c.checkLauncherUpdate = [this](const nlohmann::json&) { status_->checkLauncherUpdate(); };
  c.openExternal = [this](const nlohmann::json& p) {
    std::string url = host::stringMember(p, "url");
    // Text that isWebUrl() does not accept is dropped without an answer, so the page cannot have
    // the desktop open other kinds of address. A missing desktop service has the same outcome.
    if (host::isWebUrl(url) && platform_.desktop) platform_.desktop->openUri(url);
  };
  c.minimize = [this](const nlohmann::json&) { window_->minimize(); };
  c.close = [this](const nlohmann::json&) { window_->close(); };
  c.clearCache = [this](const nlohmann::json&) {
    // Nothing, and no answer, while a run may be writing packed files.
    if (auto removed = patcher::clearCache(settings.gamePath, *session_)) bridge_.callPage("cacheCleared", *removed);
  };
}

// Collects facts as values read now and hooks as actions to run later, then passes both to
// bootPage(). The hooks capture only this, so they do not depend on the locals here.
void App::onPageReady() {
  host::PageBootFacts facts;
  facts.embeddingAvailable = embeddingAvailable;
  facts.installedGameVersion = installedGameVersion();
  facts.gamePath = settings.gamePath;
  facts.hasSessionToken = !settings.token.empty();
  // Uses the flag set just above, so that assignment has to come first.
  facts.user = host::storedUserValue(settings, facts.hasSessionToken);
  // Either place counts: the launcher's own folder or the saved game path.
  facts.installFound = paths::isInstallDir(paths_.exeDir()) || paths::isInstallDir(settings.gamePath);
  facts.defaultInstallDir = paths_.defaultInstallDir();

  host::PageBootHooks hooks;
  hooks.showInstallScreen = [this] {
    // The path and the free space are read when the hook runs, not while the facts are gathered.
    bridge_.callPage("setStatus", {{"state", "install"},
                                   {"installPath", boot_.installPath},
                                   {"installNeedBytes", kInstallNeedBytes},
                                   {"installFreeBytes", paths::freeSpace(boot_.installPath)},
                                   {"installError", ""}});
  };
  hooks.refreshShellIcon = [this] {
    const std::string& exe = paths_.exePath();
    if (!shellIconNeedsRefresh(paths_.settingsFile(), exe)) return;
    if (platform_.desktop) platform_.desktop->refreshEntries({exe});
    // Marked after the refresh, and also when there is no desktop service to do one.
    markShellIconRefreshed(paths_.settingsFile(), exe);
  };
  hooks.startUpdateSession = [this] {
    // A run already in progress is left alone rather than started twice.
    if (!session_->isRunning()) session_->start(patcher::PatchMode::Update);
  };
  hooks.patchEngineIdle = [this] { return !session_->isRunning(); };
  hooks.resendPatchState = [this] { status_->onPatchState(); };
  host::bootPage(bridge_, settings, facts, boot_, hooks);
}

}  // namespace varnok
