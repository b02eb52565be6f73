// Every save of the launcher killed (SIGKILL) at many points: at random moments while it saves,
// and at each step that touches its files. After each kill the file is the old one or the new
// one, whole, with everything the save did not change, and the next start reads it and saves
// again. The saves run in save_once (tests/saves), the launcher's own code in a process of its
// own.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "base/files.h"
#include "base/ini_file.h"
#include "core/sealed_value.h"
#include "core/settings.h"
#include "fakes/fake_secret_store.h"
#include "gameconfig/config_read.h"
#include "install/install_key.h"
#include "install/install_records.h"
#include "saves/save_versions.h"
#include "support/kill_loop.h"
#include "support/patch_fixture.h"
#include "support/temp_dir.h"

namespace varnok {
namespace {

using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;
using base::files::fileExists;
using base::files::readFile;

constexpr int kRandomKills = 50;

std::vector<std::string> saveOnce(const std::string& kind, const std::string& folder, const std::string& version = {}) {
  std::vector<std::string> argv = {VARNOK_SAVE_ONCE_EXE, kind, folder};
  if (!version.empty()) argv.push_back(version);
  return argv;
}

// Runs save_once to its end; the failure names what it said.
AssertionResult savedToTheEnd(const std::vector<std::string>& argv) {
  const test::ToolResult run = test::runTool(argv[0], {argv.begin() + 1, argv.end()});
  if (run.exitCode == 0) return AssertionSuccess();
  return AssertionFailure() << argv[1] << " " << (argv.size() > 3 ? argv[3] : "") << " ended with " << run.exitCode
                            << ": " << run.err;
}

// The names in a folder that start with `prefix`.
std::vector<std::string> namesIn(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name).starts_with(prefix)) names.push_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

AssertionResult oneOf(const std::string& path, const std::string& a, const std::string& b) {
  const std::optional<std::string> bytes = readFile(path);
  if (!bytes) return AssertionFailure() << path << " is missing";
  if (*bytes != a && *bytes != b) return AssertionFailure() << path << " is torn (" << bytes->size() << " bytes)";
  return AssertionSuccess();
}

AssertionResult absentOrOneOf(const std::string& path, const std::string& a, const std::string& b) {
  return fileExists(path) ? oneOf(path, a, b) : AssertionSuccess();
}

// The record as the next start reads it, every field on a line of its own.
std::string describe(const core::Settings& s) {
  std::ostringstream out;
  out << "gamePath=" << s.gamePath << "\nlanguage=" << s.language << "\nlanguageExplicit=" << s.languageExplicit
      << "\ndownloadLimitMBps=" << s.downloadLimitMBps << "\ncloseOnLaunch=" << s.closeOnLaunch
      << "\nstartWithWindows=" << s.startAtLogin << "\nnotifyEvents=" << s.notifyEvents
      << "\nsendCrashReports=" << s.sendCrashReports << "\nchannel=" << s.channel << "\nusageData=" << s.usageData
      << "\nuser=" << s.user << "\ncoins=" << s.coins << "\navatar=" << s.avatar << "\ntoken=" << s.token
      << "\nlastSeason=" << s.lastSeason << "\nlastNews=" << s.lastNews << "\nlastMaintenance=" << s.lastMaintenance
      << "\nlastTip=" << s.lastTip << "\nlastPlayReminder=" << s.lastPlayReminder << "\nheroName=" << s.heroName
      << "\nheroJob=" << s.heroJob << "\nheroGender=" << s.heroGender << "\nheroExpires=" << s.heroExpires
      << "\nheroOwner=" << s.heroOwner << "\nheroClaim=" << s.heroClaim << "\nheroOfferUntil=" << s.heroOfferUntil
      << "\nwineCommand=" << s.wineCommand << "\nwinePrefix=" << s.winePrefix << "\ninstallId=" << s.installId
      << "\n";
  return out.str();
}

// The settings as the launcher loads them from `folder` (its data and exe folder), without a
// secret store.
std::string loadedSettings(const std::string& folder) {
  test::FakeSecretStore secrets;
  secrets.unavailable = true;
  core::SealedValues sealed(secrets, folder + "/launcher.key", test::saves::kMachineId, test::saves::kUserId);
  core::SettingsStore store(folder + "/settings.ini", folder, sealed);
  core::Settings s;
  store.load(s);
  return describe(s);
}

class SaveKill : public ::testing::Test {
 protected:
  test::TempDir dir;
};

TEST_F(SaveKill, TheSettingsFileIsTheOldOrTheNewWithTheKeysTheLauncherDoesNotWrite) {
  const std::string folder = dir.at("settings");
  const std::string file = folder + "/settings.ini";
  ASSERT_TRUE(base::files::ensureFolders(file));
  const std::string note = "; the player's own note";
  ASSERT_TRUE(base::files::writeFileAtomic(file, note + "\n[wine]\ncommand=wine-staging\nprefix=/opt/wine\n"
                                                        "[extra]\nkeep=1\n[telemetry]\n"
                                                        "installId=0A1B2C3D-0000-4000-8000-00000000CAFE\n"));
  ASSERT_TRUE(savedToTheEnd(saveOnce("settings", folder, "a")));
  const std::string a = loadedSettings(folder);
  ASSERT_TRUE(savedToTheEnd(saveOnce("settings", folder, "b")));
  const std::string b = loadedSettings(folder);
  ASSERT_NE(a, b);
  ASSERT_NE(a.find("wineCommand=wine-staging\n"), std::string::npos) << a;
  ASSERT_NE(b.find("token=\n"), std::string::npos) << b;

  test::KilledSave save;
  save.what = "the settings file";
  save.once = saveOnce("settings", folder, "b");
  save.loop = saveOnce("settings", folder, "loop");
  save.paths = {folder, file, file + ".tmp", folder + "/launcher.key"};
  save.reset = [&] { ASSERT_TRUE(savedToTheEnd(saveOnce("settings", folder, "a"))); };
  save.whole = [&]() -> AssertionResult {
    const std::string now = loadedSettings(folder);
    if (now != a && now != b) return AssertionFailure() << "the file reads as neither version:\n" << now;
    const base::IniFile ini = base::IniFile::load(file);
    if (ini.get("extra", "keep") != "1" || ini.render().find(note) == std::string::npos)
      return AssertionFailure() << "a line the launcher does not write went:\n" << ini.render();
    return AssertionSuccess();
  };
  save.nextStart = [&]() -> AssertionResult {
    if (AssertionResult saved = savedToTheEnd(saveOnce("settings", folder, "b")); !saved) return saved;
    if (loadedSettings(folder) != b) return AssertionFailure() << "the next save did not take";
    if (fileExists(file + ".tmp")) return AssertionFailure() << "the temporary copy stayed";
    return AssertionSuccess();
  };
  test::killAtRandomMoments(save, kRandomKills, 1, 3000);
  test::killAtEachWriteStep(save);
}

// Without a secret store the first sealed value makes the key file: a kill never leaves a
// torn key, one others may read, or a value sealed under a key that is not on disk.
TEST_F(SaveKill, TheKeyFileOfTheSealedValuesIsNoneOrWholeAndPrivate) {
  const std::string folder = dir.at("sealed");
  const std::string file = folder + "/settings.ini";
  const std::string keyFile = folder + "/launcher.key";
  ASSERT_TRUE(base::files::ensureFolders(file));
  const std::string initial = "[session]\nuser=mira\n[telemetry]\ninstallId=0A1B2C3D-0000-4000-8000-00000000BEEF\n";

  test::KilledSave save;
  save.what = "the key file";
  save.once = saveOnce("sealed-key", folder);
  save.paths = {folder, file, file + ".tmp", keyFile, keyFile + ".tmp"};
  save.reset = [&] {
    ::unlink(keyFile.c_str());
    ::unlink((keyFile + ".tmp").c_str());
    ASSERT_TRUE(base::files::writeFileAtomic(file, initial, 0600));
  };
  auto keyIsWholeAndPrivate = [&]() -> AssertionResult {
    struct stat st {};
    if (::lstat(keyFile.c_str(), &st) != 0) return AssertionFailure() << "no key file";
    if (!S_ISREG(st.st_mode) || st.st_size != 32 || (st.st_mode & 0777) != 0600)
      return AssertionFailure() << "the key file is " << st.st_size << " bytes, mode " << std::oct << (st.st_mode & 0777);
    return AssertionSuccess();
  };
  save.whole = [&]() -> AssertionResult {
    if (fileExists(keyFile)) {
      if (AssertionResult whole = keyIsWholeAndPrivate(); !whole) return whole;
    }
    for (const std::string& name : namesIn(folder, "launcher.key.")) {
      struct stat st {};
      if (::lstat((folder + "/" + name).c_str(), &st) == 0 && (st.st_mode & 077) != 0)
        return AssertionFailure() << name << " is readable by others";
    }
    const base::IniFile ini = base::IniFile::load(file);
    if (ini.get("session", "user") != "mira") return AssertionFailure() << "the settings lost a key:\n" << ini.render();
    const bool sealedSaved = ini.has("session", "token") || ini.has("hero", "claim");
    if (!sealedSaved) return AssertionSuccess();
    // Only now may the check open the values: without a key file it would make one.
    if (!fileExists(keyFile)) return AssertionFailure() << "values are saved sealed under a key that is not on disk";
    const std::string now = loadedSettings(folder);
    if (now.find("token=token-b\n") == std::string::npos || now.find("heroClaim=claim-b\n") == std::string::npos)
      return AssertionFailure() << "the sealed values do not open:\n" << now;
    return AssertionSuccess();
  };
  save.nextStart = [&]() -> AssertionResult {
    if (AssertionResult saved = savedToTheEnd(saveOnce("sealed-key", folder)); !saved) return saved;
    if (AssertionResult whole = keyIsWholeAndPrivate(); !whole) return whole;
    const std::string now = loadedSettings(folder);
    if (now.find("token=token-b\n") == std::string::npos || now.find("user=mira\n") == std::string::npos)
      return AssertionFailure() << "the next start does not read the sealed value:\n" << now;
    return AssertionSuccess();
  };
  test::killAtRandomMoments(save, kRandomKills, 2, 2000);
  test::killAtEachWriteStep(save);
}

// The game's settings file and its backup: the key section as the save leaves it, the long tail
// after the blank line that the launcher never reads, byte for byte.
TEST_F(SaveKill, TheGameSettingsFileAndItsBackupAreEachTheOldOrTheNew) {
  const std::string folder = dir.at("gameconfig");
  dir.write("gameconfig/game/" + std::string(base::product::kClientExe), "stand-in client");
  const std::string cfg = folder + "/game/UserData/kaldor.cfg";
  std::string initial = "WIDTH\t\t\t\t\t\t1024\r\nHEIGHT\t\t\t\t\t\t768\r\nBPP\t\t\t\t\t\t32\r\nGAMMA\t\t\t\t\t\t3\r\n"
                        "WINDOWED\t\t\t\t0\r\nEFFECT_LEVEL\t\t\t\t4\r\n\r\n";
  for (int i = 0; i < 3000; ++i) initial += "MACRO_" + std::to_string(i) + "\t\t/say the player's line " + std::to_string(i) + "\r\n";
  dir.write("gameconfig/game/UserData/kaldor.cfg", initial);
  ASSERT_TRUE(savedToTheEnd(saveOnce("gameconfig", folder, "a")));
  const std::string a = readFile(cfg).value_or("");
  ASSERT_TRUE(savedToTheEnd(saveOnce("gameconfig", folder, "b")));
  const std::string b = readFile(cfg).value_or("");
  ASSERT_TRUE(savedToTheEnd(saveOnce("gameconfig", folder, "a")));
  ASSERT_EQ(readFile(cfg), a) << "saving a again gives another file";
  ASSERT_NE(a, b);
  ASSERT_EQ(a.substr(a.find("\r\n\r\n")), initial.substr(initial.find("\r\n\r\n")));

  test::KilledSave save;
  save.what = "the game settings file";
  save.once = saveOnce("gameconfig", folder, "b");
  save.loop = saveOnce("gameconfig", folder, "loop");
  save.paths = {folder + "/game/UserData", cfg, cfg + ".tmp", cfg + ".bak", cfg + ".bak.tmp"};
  save.reset = [&] {
    ASSERT_TRUE(base::files::writeFileAtomic(cfg, a));
    for (const char* leftover : {".tmp", ".bak", ".bak.tmp"}) ::unlink((cfg + leftover).c_str());
  };
  save.whole = [&]() -> AssertionResult {
    if (AssertionResult whole = oneOf(cfg, a, b); !whole) return whole;
    return absentOrOneOf(cfg + ".bak", a, b);
  };
  save.nextStart = [&]() -> AssertionResult {
    const gameconfig::ConfigRead read = gameconfig::readConfigFile(cfg);
    if (!read.exists || read.error != 0) return AssertionFailure() << "the next start cannot read it: " << read.error;
    if (AssertionResult saved = savedToTheEnd(saveOnce("gameconfig", folder, "b")); !saved) return saved;
    if (readFile(cfg) != b) return AssertionFailure() << "the next save did not take";
    if (fileExists(cfg + ".tmp") || fileExists(cfg + ".bak.tmp")) return AssertionFailure() << "a temporary copy stayed";
    return oneOf(cfg + ".bak", a, b);
  };
  test::killAtRandomMoments(save, kRandomKills, 3, 4000);
  test::killAtEachWriteStep(save);
}

// An install record written again (its launcher moved), beside the live record of another
// install and a stale one that the save removes on its way.
TEST_F(SaveKill, AnInstallRecordIsTheOldOrTheNewAndKeepsItsInstallDate) {
  const std::string folder = dir.at("records");
  const std::string data = folder + "/data";
  const std::string game = folder + "/game";
  for (char v : {'a', 'b'}) ASSERT_TRUE(base::files::writeFileAtomic(test::saves::recordLauncher(game, v), "launcher", 0755));
  const std::string otherFolder = folder + "/other";
  ASSERT_TRUE(base::files::writeFileAtomic(otherFolder + "/VarnokAutopatcher.exe", "launcher", 0755));
  ASSERT_TRUE(install::registerUninstall(data, otherFolder, otherFolder + "/VarnokAutopatcher.exe"));
  const std::string other = install::installRecordFile(data, otherFolder);
  const std::string otherBytes = readFile(other).value_or("");
  const std::string record = install::installRecordFile(data, game);
  const std::string stale = data + "/installs/Varnok_0BADF00D.ini";
  const std::string staleBytes = "[Uninstall]\nUninstallString=\"" + folder + "/gone/VarnokAutopatcher.exe\" -uninstall\n";

  ASSERT_TRUE(base::files::writeFileAtomic(record, "[Uninstall]\nInstallDate=20200101\nComments=kept\n[Notes]\nby=player\n"));
  ASSERT_TRUE(savedToTheEnd(saveOnce("install-record", folder, "a")));
  const std::string a = readFile(record).value_or("");
  ASSERT_TRUE(savedToTheEnd(saveOnce("install-record", folder, "b")));
  const std::string b = readFile(record).value_or("");
  ASSERT_TRUE(savedToTheEnd(saveOnce("install-record", folder, "a")));
  ASSERT_EQ(readFile(record), a);
  ASSERT_NE(a, b);
  for (const char* kept : {"InstallDate=20200101", "Comments=kept", "by=player"}) {
    ASSERT_NE(b.find(kept), std::string::npos) << b;
  }

  test::KilledSave save;
  save.what = "the install record";
  save.once = saveOnce("install-record", folder, "b");
  save.loop = saveOnce("install-record", folder, "loop");
  save.paths = {data + "/installs", record, record + ".tmp", stale};
  save.reset = [&] {
    ASSERT_TRUE(base::files::writeFileAtomic(record, a, 0600));
    ASSERT_TRUE(base::files::writeFileAtomic(stale, staleBytes, 0600));
  };
  save.whole = [&]() -> AssertionResult {
    if (AssertionResult whole = oneOf(record, a, b); !whole) return whole;
    if (readFile(other) != otherBytes) return AssertionFailure() << "the other install's record changed";
    return absentOrOneOf(stale, staleBytes, staleBytes);
  };
  save.nextStart = [&]() -> AssertionResult {
    const std::vector<std::string> live = install::liveInstalls(data, otherFolder + "/VarnokAutopatcher.exe");
    if (live != std::vector<std::string>{install::normalizeInstallFolder(game)})
      return AssertionFailure() << "the uninstaller's walk does not find the install";
    if (AssertionResult saved = savedToTheEnd(saveOnce("install-record", folder, "b")); !saved) return saved;
    if (readFile(record) != b) return AssertionFailure() << "the next registration did not take";
    return fileExists(record + ".tmp") ? AssertionFailure() << "the temporary copy stayed" : AssertionSuccess();
  };
  test::killAtRandomMoments(save, kRandomKills, 4, 3000);
  test::killAtEachWriteStep(save);
}

// The self-update's swap: at the launcher's name there is always a whole launcher that starts,
// a set-aside copy is whole too, and the next start clears what the swap left and can update
// again.
TEST_F(SaveKill, TheSelfUpdateSwapAlwaysLeavesAWholeLauncherThatStarts) {
  const std::string folder = dir.at("swap");
  const std::string exe = folder + "/VarnokAutopatcher.exe";
  const std::string a = test::saves::launcherScript('a');
  const std::string b = test::saves::launcherScript('b');

  auto versionAtExe = [&]() -> char {
    const std::string bytes = readFile(exe).value_or("");
    return bytes == a ? 'a' : bytes == b ? 'b' : '?';
  };
  test::KilledSave save;
  save.what = "the self-update swap";
  save.once = saveOnce("launcher-swap", folder, "b");
  save.loop = saveOnce("launcher-swap", folder, "loop");
  save.paths = {folder, exe, folder + "/latest_launcher.download", folder + "/old_launcher.bak"};
  save.reset = [&] {
    for (const std::string& name : namesIn(folder, "old_launcher")) ::unlink((folder + "/" + name).c_str());
    ::unlink((folder + "/latest_launcher.download").c_str());
    ASSERT_TRUE(base::files::writeFileAtomic(exe, a, 0755));
  };
  save.whole = [&]() -> AssertionResult {
    if (AssertionResult whole = oneOf(exe, a, b); !whole) return whole;
    if (::access(exe.c_str(), X_OK) != 0) return AssertionFailure() << "the launcher is not executable";
    for (const std::string& name : namesIn(folder, "old_launcher"))
      if (AssertionResult whole = oneOf(folder + "/" + name, a, b); !whole) return whole;
    return AssertionSuccess();
  };
  save.nextStart = [&]() -> AssertionResult {
    const test::ToolResult started = test::runTool(exe, {"-ignoreinstances"});
    if (started.exitCode != 0 || started.out != std::string(1, versionAtExe()))
      return AssertionFailure() << "the launcher at the name does not start: " << started.exitCode << " " << started.out;
    if (AssertionResult cleaned = savedToTheEnd(saveOnce("launcher-cleanup", folder)); !cleaned) return cleaned;
    if (!namesIn(folder, "old_launcher").empty() || fileExists(folder + "/latest_launcher.download"))
      return AssertionFailure() << "the start left what the swap left";
    if (AssertionResult saved = savedToTheEnd(saveOnce("launcher-swap", folder, "b")); !saved) return saved;
    return versionAtExe() == 'b' ? AssertionSuccess() : AssertionFailure() << "the next update did not take";
  };
  save.reset();
  test::killAtRandomMoments(save, kRandomKills, 5, 3000);
  test::killAtEachWriteStep(save);
}

}  // namespace
}  // namespace varnok
