// Product constants: names, version, endpoint paths, page links and marker files.
// Every module reads them from here; the build-time values come from the generated build_config.h.
#pragma once

#include <string>

#include "build_config.h"

namespace varnok::base::product {

inline constexpr const char kProductName[] = "Varnok";
// The launcher's version (build time): as shown ("2.7.9") and as a number for update comparisons.
inline constexpr const char* kLauncherVersion = build::kLauncherVersion;
inline constexpr int kLauncherBuild = build::kLauncherBuild;
inline constexpr const char kUserAgent[] = "VarnokLauncher/2.0";
// Any launcher build as the player sees it, in the form of kLauncherVersion: 280 is "2.8.0".
inline std::string launcherVersionText(int build) {
  return std::to_string(build / 100) + "." + std::to_string((build / 10) % 10) + "." + std::to_string(build % 10);
}

inline constexpr const char kClientExe[] = "Varnok.exe";
inline constexpr const char kLauncherExeInInstall[] = "VarnokAutopatcher.exe";
inline constexpr const char kGameConfigTool[] = "UserData/config.exe";  // relative to the game folder

// Single-instance name; the main window's class and application id derive from it.
inline constexpr const char kInstanceName[] = "Kaldor{910A5365-6AA9-4332-AC4B-65F133BD73A3}";
inline constexpr const char kPageHost[] = "launcher.varnok";

// Files in the game folder (relative, starting with the separator as the paths are appended).
inline constexpr const char kInstallMarker[] = "/.varnok_home";
inline constexpr const char kIncompleteMarker[] = "/.varnok_install_incomplete";
inline constexpr const char kUninstallInfo[] = "/unins.ini";
inline constexpr const char kInstalledVersionFile[] = "/kaldor.ini";
inline constexpr const char kLastSessionMarker[] = "/UserData/last_session.loading";
inline constexpr const char kClientSessionFile[] = "/client_session.dat";
inline constexpr const char kPlayReminderFile[] = "/UserData/play_reminder.cfg";

// Arguments the launcher passes to the game client.
inline constexpr const char kCrashResumeArg[] = "--crash-resume=";
inline constexpr const char kHeroArg[] = "--hero=";

// Launcher API.
inline constexpr const char kApiLogin[] = "/api/launcher/login";
inline constexpr const char kApiMe[] = "/api/launcher/me";
inline constexpr const char kApiHandoff[] = "/api/launcher/handoff";
inline constexpr const char kApiHeartbeat[] = "/api/launcher/heartbeat";
inline constexpr const char kApiDownload[] = "/api/launcher/download";
inline constexpr const char kApiClientExit[] = "/api/launcher/client-exit";
inline constexpr const char kHeroApiPrefix[] = "/client/api/hero/";

// Patch server.
inline constexpr const char kPatchRootPath[] = "/autopatcher";
inline constexpr const char kLauncherFilesPath[] = "/autopatcher/launcher";
inline constexpr const char kBasePath[] = "/base";
inline constexpr const char kLatestTxt[] = "/latest.txt";
inline constexpr const char kLatestSig[] = "/latest.sig";
inline constexpr const char kChecksumsTxt[] = "/checksums.txt";
inline constexpr const char kChecksumsSig[] = "/checksums.sig";
inline constexpr const char kNewsTxt[] = "/news.txt";
inline constexpr const char kNewsSig[] = "/news.sig";
inline constexpr const char kLatestLauncherExe[] = "/latest_kaldor.exe";

// Build-time values.
inline constexpr const char* kSiteHost = build::kSiteHost;  // host or host:port
inline constexpr const char* kInviteUrl = build::kInviteUrl;
inline constexpr const char* kManifestPublicKeyPem = build::kManifestPublicKeyPem;
// The page that explains how to install the web engine by hand.
inline constexpr const char* kWebEngineHelpUrl = build::kWebEngineHelpUrl;
// The distribution packages that carry the web engine, the most common first (Debian and
// Ubuntu, Fedora, Arch, openSUSE).
inline constexpr const char* kWebEnginePackages[] = {"libwebkit2gtk-4.1-0", "webkit2gtk4.1", "webkit2gtk-4.1",
                                                     "libwebkit2gtk-4_1-0"};

inline std::string siteBaseUrl() { return std::string("https://") + kSiteHost; }
inline std::string patchRoot() { return siteBaseUrl() + kPatchRootPath; }
inline std::string sessionPagePrefix() { return siteBaseUrl() + "/launcher/session/"; }

// Links the page offers (the bridge sends them as "setLinks").
inline std::string linkWebsite() { return siteBaseUrl(); }
inline std::string linkRegister() { return siteBaseUrl() + "/register"; }
inline std::string linkForgotPassword() { return siteBaseUrl() + "/forgot-password"; }
inline std::string linkAccount() { return siteBaseUrl() + "/user/overview"; }
inline std::string linkNews() { return siteBaseUrl() + "/news"; }
inline std::string linkChangelog() { return siteBaseUrl() + "/news"; }
inline std::string linkEvents() { return siteBaseUrl() + "/events"; }
inline std::string linkShop() { return siteBaseUrl() + "/user/korrim-shop"; }
inline std::string linkVote() { return siteBaseUrl() + "/user/vote-for-prize"; }
inline std::string linkDiscord() { return kInviteUrl; }
inline std::string linkSupport() { return kInviteUrl; }

}  // namespace varnok::base::product
