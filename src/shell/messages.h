// The kinds of message that workers and the patch session post to the UI thread (their payloads
// are in shell/ui_events.h), and the main window's timers.
#pragma once

namespace varnok::shell {

inline constexpr unsigned WM_APP = 0x8000;
inline constexpr unsigned WM_APP_PATCH_STATE = WM_APP + 1;
inline constexpr unsigned WM_APP_FEED = WM_APP + 2;
inline constexpr unsigned WM_APP_LOGIN_RESULT = WM_APP + 3;
inline constexpr unsigned WM_APP_TRAY = WM_APP + 5;
inline constexpr unsigned WM_APP_SELF_UPDATE = WM_APP + 6;
inline constexpr unsigned WM_APP_SELF_UPDATE_FAILED = WM_APP + 7;
inline constexpr unsigned WM_APP_UPDATE_CHECK = WM_APP + 8;
inline constexpr unsigned WM_APP_ACCOUNT = WM_APP + 9;
inline constexpr unsigned WM_APP_OPEN_EMBEDDED = WM_APP + 10;
inline constexpr unsigned WM_APP_TOAST = WM_APP + 11;
inline constexpr unsigned WM_APP_HERO = WM_APP + 12;
inline constexpr unsigned WM_APP_SIMPLE_REFRESH = WM_APP + 13;
inline constexpr unsigned WM_APP_CLOSURE = WM_APP + 14;

// Timers of the main window, all handled on the UI thread.
inline constexpr int kTimerProgress = 1;       // push download progress
inline constexpr int kTimerFeeds = 2;          // feed pass, then the play reminder
inline constexpr int kTimerUpdateCheck = 3;    // background version check
inline constexpr int kTimerClientScan = 4;     // running game clients
inline constexpr int kTimerLeftovers = 5;      // one-shot self-update leftover cleanup
inline constexpr int kTimerUsagePing = 6;      // usage ping

inline constexpr int kTimerProgressMs = 250;
inline constexpr int kTimerFeedsMs = 60'000;
inline constexpr int kTimerUpdateCheckMs = 300'000;
inline constexpr int kTimerClientScanMs = 1'000;
inline constexpr int kTimerLeftoversMs = 15'000;
inline constexpr int kTimerUsagePingMs = 300'000;

}  // namespace varnok::shell
