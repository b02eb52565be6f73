// The two versions, "a" and "b", of what each save writes: the settings record, the game
// settings the page sends, the launcher an install record names, the launcher a self-update
// swaps in. save_once saves them; the kill tests check that a killed save left one or the other.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/settings.h"

namespace varnok::test::saves {

// The machine and user the sealed values of both programs are made for.
inline constexpr char kMachineId[] = "kill-test-machine";
inline constexpr unsigned kUserId = 1000;

// Every field a player or the site changes differs between the two; the game folder, the
// install id, the Wine keys and whatever else the file holds are left alone.
inline void settingsVersion(core::Settings& s, char version) {
  const bool a = version == 'a';
  s.language = a ? "en" : "de";
  s.languageExplicit = !a;
  s.downloadLimitMBps = a ? 5 : 20;
  s.closeOnLaunch = !a;
  s.startAtLogin = !a;
  s.notifyEvents = a;
  s.sendCrashReports = !a;
  s.channel = a ? "stable" : "beta";
  s.usageData = a ? -1 : 1;
  s.user = a ? "mira" : "";
  s.coins = a ? 120 : 0;
  s.avatar = a ? "https://127.0.0.1/avatar-a.png" : "";
  s.token = a ? "token-a" : "";
  s.lastNews = a ? "news-a" : "news-b";
  s.lastPlayReminder = a ? "2024-01-01" : "2024-02-02";
  s.heroName = a ? "Arin" : "";
  s.heroJob = a ? 2 : 0;
  s.heroGender = a ? 1 : 0;
  s.heroExpires = a ? 1900000000 : 0;
  s.heroOwner = a ? "mira" : "";
  s.heroClaim = a ? "claim-a" : "";
  s.heroOfferUntil = a ? 1800000000 : 0;
}

// What the page sends with "gameConfigSave".
inline nlohmann::json configValues(char version) {
  const bool a = version == 'a';
  return {{"WIDTH", a ? 1920 : 1280},      {"HEIGHT", a ? 1080 : 1024}, {"GAMMA", a ? 2 : 4},
          {"MUSIC_VOLUME", a ? 0.4 : 0.75}, {"WINDOWED", a ? 1 : 0},    {"SHADOW_QUALITY_LEVEL", a ? 1 : 2}};
}

// The launcher an install record of each version names, inside the install folder.
inline std::string recordLauncher(const std::string& installFolder, char version) {
  return installFolder + (version == 'a' ? "/VarnokAutopatcher.exe" : "/bin/VarnokAutopatcher.exe");
}

// The launcher of each version: a script that prints which one it is, padded so that writing
// it takes more than one step.
inline std::string launcherScript(char version) {
  std::string script = "#!/bin/sh\n# launcher ";
  script += version;
  script += "\nprintf ";
  script += version;
  script += "\nexit 0\n";
  for (int i = 0; i < 4000; ++i) script += "# padding line " + std::to_string(i) + " of the launcher\n";
  return script;
}

}  // namespace varnok::test::saves
