// What the game-clients module is given when it is made, and the play state its parts share.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/launcher_flags.h"
#include "core/module_registry.h"
#include "core/patch_control.h"
#include "core/settings_service.h"
#include "host/page_calls.h"
#include "platform/client_windows.h"
#include "platform/processes.h"

namespace varnok::clients {

// What the module asks of the launcher's window and tray. Every hook may be left empty.
struct ClientsDesktop {
  // After a launch: hide the window and its page into the tray (simple mode: minimise).
  std::function<void()> stepAside;
  // The last client closed: the window comes back (from the tray, or from minimised in simple
  // mode) in front, with its page.
  std::function<void()> comeBack;
  // A crash question waits: a minimised window is restored and raised.
  std::function<void()> restoreIfMinimized;
  // The window is on screen: visible and not minimised.
  std::function<bool()> windowSeen;
  std::function<void(const std::string& title, const std::string& text)> balloon;
  // The tray's hover text names this many open clients.
  std::function<void(int openClients)> showClientCount;
  // "closeOnLaunch": the launcher ends (tray icon, patch session, page host, window, loop).
  std::function<void()> exitLauncher;
};

struct ClientsServices {
  core::ModuleRegistry& registry;
  const core::SettingsService& settings;
  host::PageCalls& page;
  core::LauncherFlags& flags;
  core::PatchControl patch;
  platform::Processes& processes;
  platform::ClientWindows* windows = nullptr;  // null without a display
  ClientsDesktop desktop{};
  // The native text of a key in the launcher's language.
  std::function<std::string(const std::string& key)> nativeText{};
  // Where a Windows client's Wine prefix lives when the settings name none.
  std::string defaultWinePrefix{};
  bool simpleMode = false;
  // A client ended with a readable exit code: the client-exit report.
  std::function<void(std::uint32_t exitCode, std::int64_t startMs)> recordClientExit{};
  // A usage event ("play").
  std::function<void(const std::string& name)> usageEvent{};
  // Clocks: milliseconds of a monotonic clock and since 1970 (the module sets the system's when
  // left empty).
  std::function<std::int64_t()> monotonicMs{};
  std::function<std::int64_t()> nowMs{};
};

// The state PLAY, the tracker and the crash question share.
struct PlayState {
  std::int64_t lastLaunchMs = 0;        // monotonic ms of the last launch; 0 = none
  std::uint32_t resumePid = 0;          // the next launch resumes this crashed client
  std::uint32_t resumedPid = 0;         // the last client started as a resume
  std::uint32_t pendingResumePid = 0;   // the crashed client the page asks about
};

}  // namespace varnok::clients
