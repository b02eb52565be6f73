// The launcher's editor of the game's settings file "UserData/kaldor.cfg": "gameConfigLoad"
// sends the page the file's values with the display's modes, "gameConfigSave" checks the page's
// changes, writes them into the file without disturbing the rest of it and replaces the file
// atomically with a backup, and "gameConfigClassic" starts the game's own tool
// "UserData/config.exe". Nothing is saved while a client runs: the game writes its own settings
// when it exits. UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/module_registry.h"
#include "core/settings_service.h"
#include "host/page_calls.h"
#include "platform/display_modes.h"

namespace varnok::gameconfig {

inline constexpr const char kConfigFile[] = "/UserData/kaldor.cfg";  // relative to the game folder

struct GameConfigServices {
  core::ModuleRegistry& registry;
  const core::SettingsService& settings;
  host::PageCalls& page;
  platform::DisplayModes* displays = nullptr;  // null without a display
  // The game clients running now, counted afresh; nullopt when the process table cannot be read.
  std::function<std::optional<int>()> runningClients{};
  // The count of the last client scan, for when a fresh one fails.
  std::function<int()> lastKnownClients{};
  // Starts a program of the game (through Wine when it is a Windows program) in `workingFolder`.
  std::function<bool(const std::string& program, const std::string& workingFolder)> startProgram{};
};

class GameConfigModule {
 public:
  explicit GameConfigModule(GameConfigServices services);
  GameConfigModule(const GameConfigModule&) = delete;
  GameConfigModule& operator=(const GameConfigModule&) = delete;

  // The state object of "setGameConfig" as the file and the display stand now.
  nlohmann::json state();
  void load();
  void save(const nlohmann::json& payload);
  void startClassicTool();

 private:
  // {"op": "save", "ok": ...}, "error" and a non-empty "detail" on failure; nullopt when saved.
  std::optional<nlohmann::json> saveFailure(const nlohmann::json& payload);
  int runningClients() const;
  platform::DisplayMode desktopMode() const;
  std::string gamePath() const;

  GameConfigServices services_;
};

}  // namespace varnok::gameconfig
