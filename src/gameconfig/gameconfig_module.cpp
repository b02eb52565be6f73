/*
 * Serves the page's three commands for the game's settings file: load, save and start the classic
 * tool. A load builds one state object from the file, the display and the client count; a save
 * runs through saveFailure, which reads the file, merges and checks the values, composes the new
 * text and writes it, stopping at the first failure. The file's contents are not kept between
 * calls, so each load and save starts from what is on disk. A successful save ends with a load,
 * which sends the page what the file then holds.
 */
#include "gameconfig/gameconfig_module.h"

#include "base/files.h"
#include "base/product.h"
#include "gameconfig/config_file.h"
#include "gameconfig/config_read.h"
#include "gameconfig/config_values.h"
#include "gameconfig/config_write.h"
#include "gameconfig/display_list.h"
#include "gameconfig/system_error_text.h"

namespace varnok::gameconfig {

namespace {

nlohmann::json failure(const std::string& op, const std::string& code, const std::string& detail = {}) {
  nlohmann::json result{{"op", op}, {"ok", false}, {"error", code}};
  if (!detail.empty()) result["detail"] = detail;
  return result;
}

// Called only for an outcome other than Written, so the default case stands for Write.
const char* writeCode(WriteOutcome outcome) {
  switch (outcome) {
    case WriteOutcome::ReadOnly:
      return "readonly";
    case WriteOutcome::Backup:
      return "backup";
    default:
      return "write";
  }
}

}  // namespace

// The handlers hold `this`, so the module must outlive any command the registry can still run.
GameConfigModule::GameConfigModule(GameConfigServices services) : services_(std::move(services)) {
  services_.registry.command("gameConfigLoad", [this](const nlohmann::json&) { load(); });
  services_.registry.command("gameConfigSave", [this](const nlohmann::json& payload) { save(payload); });
  services_.registry.command("gameConfigClassic", [this](const nlohmann::json&) { startClassicTool(); });
}

std::string GameConfigModule::gamePath() const { return services_.settings.get().gamePath; }

int GameConfigModule::runningClients() const {
  std::optional<int> count = services_.runningClients ? services_.runningClients() : std::nullopt;
  // Used when there is no counter or the fresh count failed; with no earlier count to ask for
  // either, the answer is 0, which lets a save go ahead.
  if (!count) count = services_.lastKnownClients ? services_.lastKnownClients() : 0;
  return *count;
}

platform::DisplayMode GameConfigModule::desktopMode() const {
  return services_.displays ? services_.displays->desktop() : platform::DisplayMode{};
}

nlohmann::json GameConfigModule::state() {
  const std::string game = gamePath();
  // kConfigFile begins with a slash, so it is joined to the game folder without one.
  const std::string path = game + kConfigFile;
  nlohmann::json state;
  if (!base::files::fileExists(game + "/" + base::product::kClientExe)) {
    state = {{"ok", false}, {"error", "nogame"}};
  } else if (const ConfigRead read = readConfigFile(path); read.error != 0) {
    state = {{"ok", false}, {"error", "read"}, {"detail", systemErrorText(read.error)}};
  } else {
    const platform::DisplayMode desktop = desktopMode();
    const auto modes = services_.displays ? services_.displays->modes() : std::vector<platform::DisplayMode>{};
    // A missing file is a success here: "exists" is false and the values are the desktop's
    // defaults, which a later save would also use for keys the page does not send.
    state = {{"ok", true},
             {"exists", read.exists},
             {"values", valuesJson(read.exists ? valuesFromText(read.text) : desktopDefaults(desktop))},
             {"modes", modesJson(groupDisplayModes(modes))},
             {"desktop", desktopJson(desktop)}};
  }
  // Added after all the branches, so the page gets these three members with an error too.
  state["running"] = runningClients();
  state["classic"] = base::files::fileExists(game + "/" + base::product::kGameConfigTool);
  state["path"] = path;
  return state;
}

void GameConfigModule::load() { services_.page.call("setGameConfig", state()); }

// The checks run from the outside in: game folder, running clients, payload, present file, values,
// composed text. Nothing is written until all of them pass, so a failure before writeConfigAtomic
// leaves the file as it was.
std::optional<nlohmann::json> GameConfigModule::saveFailure(const nlohmann::json& payload) {
  const std::string game = gamePath();
  if (!base::files::fileExists(game + "/" + base::product::kClientExe)) return failure("save", "nogame");
  if (runningClients() > 0) return failure("save", "running");

  // find runs only on an object; for any other payload, or one without "values", an empty object
  // is used. A "values" member that is present but not an object, such as an array, is refused as
  // "invalid".
  auto member = payload.is_object() ? payload.find("values") : payload.end();
  nlohmann::json values = payload.is_object() && member != payload.end() ? *member : nlohmann::json::object();
  if (!values.is_object()) return failure("save", "invalid", "values is not an object");

  const std::string path = game + kConfigFile;
  const ConfigRead current = readConfigFile(path);
  // Without this stop, a file that exists but cannot be read, or is over the size limit, would be
  // replaced by one composed without its contents.
  if (current.error != 0) return failure("save", "read", systemErrorText(current.error));
  if (!current.exists) {
    // A new file gets every key: what the page did not send comes from the desktop's defaults.
    const ConfigValues defaults = desktopDefaults(desktopMode());
    for (std::size_t i = 0; i < kKeyCount; ++i) {
      const ConfigKey& key = configKeys()[i];
      // The page's own value wins, and the defaults filled in here pass through checkValues like
      // the rest.
      if (!values.contains(key.name)) values[key.name] = valueJson(key.type, defaults[i]);
    }
  }

  const CheckedValues checked = checkValues(values);
  if (!checked.error.empty()) return failure("save", "invalid", checked.error);
  const std::string text = composeConfig(current.text, checked.changes);
  // Tests the composed text in memory, before the disk is touched; the page sees the same "write"
  // code as for a failed write, told apart by the detail.
  if (!readsBackAsSaved(text, checked.changes))
    return failure("save", "write", "the new file would not read back as saved");

  const WriteResult written = writeConfigAtomic(path, text);
  if (written.outcome != WriteOutcome::Written)
    return failure("save", writeCode(written.outcome), systemErrorText(written.error));
  return std::nullopt;
}

void GameConfigModule::save(const nlohmann::json& payload) {
  if (std::optional<nlohmann::json> failed = saveFailure(payload)) {
    services_.page.call("gameConfigResult", *failed);
    return;
  }
  // The result goes out before the fresh state. After a failure there is no reload, so the page is
  // not sent values that would replace what the player entered.
  services_.page.call("gameConfigResult", {{"op", "save"}, {"ok", true}});
  load();
}

void GameConfigModule::startClassicTool() {
  const std::string tool = gamePath() + "/" + base::product::kGameConfigTool;
  // A successful start sends no reply; a missing tool, a missing starter and a failed start all
  // give the same one, without an error code.
  if (base::files::fileExists(tool) && services_.startProgram &&
      services_.startProgram(tool, base::files::parentOf(tool)))
    return;
  services_.page.call("gameConfigResult", {{"op", "classic"}, {"ok", false}});
}

}  // namespace varnok::gameconfig
