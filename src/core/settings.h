// The per-user settings record and its file, "settings.ini" in the data folder.
// The record is loaded once at start-up; every change is made in the record and then the whole
// record is saved.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/sealed_value.h"

namespace varnok::core {

struct Settings {
  // [launcher]
  std::string gamePath;  // exeDir when the stored folder is empty or gone
  std::string language = "en";
  bool languageExplicit = false;  // chosen by the user, not taken from the locale
  int downloadLimitMBps = 0;      // 0: no limit
  bool closeOnLaunch = false;
  bool startAtLogin = false;  // start with the desktop session (the key "startWithWindows")
  bool notifyEvents = true;
  bool sendCrashReports = false;
  std::string channel = "stable";  // "stable" or "beta"
  // [privacy]
  int usageData = -1;  // -1 not asked yet, 0 refused, 1 allowed
  // [session]
  std::string user;
  std::int64_t coins = 0;
  std::string avatar;
  std::string token;  // sealed on disk
  // [notify]: what was already announced
  std::string lastSeason;
  std::string lastNews;
  std::string lastMaintenance;
  std::string lastTip;
  std::string lastPlayReminder;
  // [hero]: the reserved character
  std::string heroName;
  int heroJob = 0;
  int heroGender = 0;
  std::int64_t heroExpires = 0;  // seconds since 1970
  std::string heroOwner;
  std::string heroClaim;            // sealed on disk
  std::int64_t heroOfferUntil = 0;  // seconds since 1970
  // [wine]: how a Windows build of the game client runs. Edited by hand, never written by the
  // launcher (a save keeps what the file says).
  std::string wineCommand = "wine";  // a bare name is looked up in PATH
  std::string winePrefix;            // empty: "wine" in the data folder
  // [telemetry]
  std::string installId;  // generated once, "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"
};

class SettingsStore {
 public:
  SettingsStore(std::string settingsFile, std::string exeDir, SealedValues& sealed);

  // Fills the whole record from the file; missing keys take their defaults. An empty install id
  // is generated and written to the file at once.
  void load(Settings& settings);
  // Re-reads the file and rewrites it with the record's keys; other keys are kept.
  // False when the file cannot be written (the file is then unchanged).
  bool save(const Settings& settings);

 private:
  // The sealed text of a value, or "" (the key is then removed) when sealing fails or the text
  // would not open again as the same value.
  std::string sealedForFile(const std::string& value);

  std::string file_;
  std::string exeDir_;
  SealedValues& sealed_;
};

// A new install id: 128 bits from the system's random source as an upper-case GUID without
// braces; "" when the random source fails.
std::string newInstallId();

// Signed decimal of the leading digits (an optional sign, then digits; 0 when none), saturated
// at the 64-bit limits.
std::int64_t parseLeadingInt64(const std::string& text);

// The desktop caches the icon of an executable; the launcher asks it to refresh once per
// executable path and remembers that in [launcher] "shellIcon_" + FNV-1a of the lower-cased path.
std::string shellIconKey(const std::string& exePath);
bool shellIconNeedsRefresh(const std::string& settingsFile, const std::string& exePath);
bool markShellIconRefreshed(const std::string& settingsFile, const std::string& exePath);
// Calls `refresh` unless it was already done for this path, then remembers it.
void refreshShellIconOnce(const std::string& settingsFile, const std::string& exePath,
                          const std::function<void()>& refresh);

}  // namespace varnok::core
