#include "host/page_contract.h"

#include <algorithm>

namespace varnok::host {
namespace {

constexpr core::CommandSpec kCommands[] = {
    {"uiReady", "PageModule"},
    {"play", "ClientsModule"},
    {"crashResume", "ClientsModule"},
    {"focusClient", "ClientsModule"},
    {"closeClient", "ClientsModule"},
    {"closeAllClients", "ClientsModule"},
    {"updateCloseAll", "ClientsModule"},
    {"updateLater", "ClientsModule"},
    {"hero", "HeroModule"},
    {"uiBusy", "UpdatesModule"},
    {"pause", "UpdatesModule"},
    {"resume", "UpdatesModule"},
    {"retry", "UpdatesModule"},
    {"repair", "UpdatesModule"},
    {"applyUpdate", "UpdatesModule"},
    {"checkLauncherUpdate", "UpdatesModule"},
    {"clearCache", "UpdatesModule"},
    {"login", "AccountModule"},
    {"logout", "AccountModule"},
    {"applySettings", "SettingsModule"},
    {"usageConsent", "SettingsModule"},
    {"chooseGamePath", "InstallModule"},
    {"chooseInstallPath", "InstallModule"},
    {"installConfirm", "InstallModule"},
    {"gameConfigLoad", "GameConfigModule"},
    {"gameConfigSave", "GameConfigModule"},
    {"gameConfigClassic", "GameConfigModule"},
    {"openPage", "PaneModule"},
    {"openPageExternal", "PaneModule"},
    {"embedBounds", "PaneModule"},
    {"closePage", "PaneModule"},
    {"paneSuppress", "PaneModule"},
    {"openExternal", "ShellModule"},
    {"minimize", "ShellModule"},
    {"close", "ShellModule"},
};

constexpr std::string_view kCalls[] = {
    // The patch status and the versions (updates), the install panel (install).
    "setStatus", "setProgress", "setVersions", "updateAvailable", "cacheCleared",
    // The open game clients and the crash question (clients).
    "setClients", "updateReady", "askCrashResume",
    // The page's boot (page), the settings dialog (shell), toasts from anyone.
    "setEmbedding", "setLinks", "setGamePath", "setLanguage", "askUsage", "toast",
    // The account and the site pane (account, page).
    "setUser", "loginFailed", "setAccountPanel", "openEmbedded", "closeEmbedded",
    // The hero quiz (account).
    "heroResult", "heroForgot",
    // The game settings dialog (gameconfig).
    "setGameConfig", "gameConfigResult",
    // The site's feeds (feeds).
    "setServer", "setStats", "setNews", "setChangelog", "setSeason", "setBackground", "setFeatures", "setTips",
    "setFx", "setNav", "setAccountConfig", "setFestive", "setDiscord",
};

}  // namespace

std::span<const core::CommandSpec> pageCommands() { return kCommands; }

bool isPageCommand(std::string_view name) {
  return std::any_of(std::begin(kCommands), std::end(kCommands),
                     [name](const core::CommandSpec& spec) { return spec.name == name; });
}

std::span<const std::string_view> pageCalls() { return kCalls; }

bool isPageCall(std::string_view name) { return std::find(std::begin(kCalls), std::end(kCalls), name) != std::end(kCalls); }

}  // namespace varnok::host
