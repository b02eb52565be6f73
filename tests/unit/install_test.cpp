// The first-run install: the records of installed folders, the shortcuts, and the install
// module's panel, confirmation, restart and game-folder choice.
#include "install/install_module.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/ini_file.h"
#include "core/desktop_entry.h"
#include "fakes/fake_desktop.h"
#include "fakes/fake_folder_picker.h"
#include "fakes/fake_processes.h"
#include "fakes/module_harness.h"
#include "install/install_key.h"
#include "install/install_records.h"
#include "install/shortcuts.h"
#include "support/temp_dir.h"

namespace varnok::install {
namespace {

using nlohmann::json;
using test::TempDir;

// Gives a text no tested file holds when the file cannot be read, so a missing file does not pass
// for an empty one.
std::string readText(const std::string& path) { return base::files::readFile(path).value_or("<missing>"); }

// Returns the permission bits without the file type, or 0 if the file is not there, which matches
// none of the modes the tests expect.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string todayText() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &local);
  return text;
}

// An install folder with its launcher, as a copy leaves it.
std::string makeInstall(const TempDir& tmp, const std::string& name) {
  tmp.write(name + "/.varnok_home", "");
  return tmp.write(name + "/VarnokAutopatcher.exe", "launcher");
}

// Reads the record from disk on each call, so a test sees what was really saved; a missing record
// reads as one with empty values.
base::IniFile recordOf(const std::string& dataDir, const std::string& folder) {
  return base::IniFile::load(installRecordFile(dataDir, folder));
}

// ---------------------------------------------------------------------------------------------
// Install records

TEST(InstallRecords, RecordHoldsEveryValueAndTheSecondInstallNamesItsFolder) {
  TempDir tmp;
  const std::string data = tmp.at("data");
  const std::string first = tmp.at("Games/Varnok"), second = tmp.at("Other/Varnok");
  const std::string firstExe = makeInstall(tmp, "Games/Varnok"), secondExe = makeInstall(tmp, "Other/Varnok");
  EXPECT_NE(installKeyName(first), installKeyName(second));

  ASSERT_TRUE(registerUninstall(data, first + "/", firstExe));
  EXPECT_EQ(readText(installRecordFile(data, first)),
            "[Uninstall]\n"
            "DisplayName=Varnok\n"
            "DisplayVersion=" + std::string(base::product::kLauncherVersion) + "\n"
            "Publisher=Norvane\n"
            "DisplayIcon=" + firstExe + ",0\n"
            "InstallLocation=" + first + "\n"
            "UninstallString=\"" + firstExe + "\" -uninstall\n"
            "URLInfoAbout=" + base::product::siteBaseUrl() + "\n"
            "HelpLink=" + base::product::kInviteUrl + "\n"
            "NoModify=1\nNoRepair=1\nEstimatedSize=3481600\n"
            "InstallDate=" + todayText() + "\n");

  ASSERT_TRUE(registerUninstall(data, second, secondExe));
  EXPECT_EQ(recordOf(data, second).get("Uninstall", "DisplayName"), "Varnok (" + second + ")");
  EXPECT_EQ(liveInstalls(data, secondExe), std::vector<std::string>{first});

  // The first install's files go: its record is stale, and the second's next start removes it.
  ASSERT_EQ(::unlink(firstExe.c_str()), 0);
  ASSERT_TRUE(registerUninstall(data, second, secondExe));
  EXPECT_FALSE(base::files::fileExists(installRecordFile(data, first)));
  EXPECT_EQ(recordOf(data, second).get("Uninstall", "DisplayName"), "Varnok");

  EXPECT_TRUE(removeInstallRecords(data, second, secondExe));
  EXPECT_FALSE(base::files::fileExists(installRecordFile(data, second)));
  EXPECT_TRUE(removeInstallRecords(data, second, secondExe));  // already gone
}

TEST(InstallRecords, ReRegisteringKeepsTheFirstInstallDateAndUnknownValues) {
  TempDir tmp;
  const std::string data = tmp.at("data"), folder = tmp.at("Varnok");
  const std::string exe = makeInstall(tmp, "Varnok");
  ASSERT_TRUE(registerUninstall(data, folder, exe));
  base::IniFile record = recordOf(data, folder);
  // A date that is not today's and a key registerUninstall does not write itself: both survive
  // only if the second registration starts from the saved record rather than from an empty one.
  record.set("Uninstall", "InstallDate", "20190304");
  record.set("Uninstall", "Comments", "kept");
  ASSERT_TRUE(record.save(installRecordFile(data, folder)));

  ASSERT_TRUE(registerUninstall(data, folder, exe));
  EXPECT_EQ(recordOf(data, folder).get("Uninstall", "InstallDate"), "20190304");
  EXPECT_EQ(recordOf(data, folder).get("Uninstall", "Comments"), "kept");
}

TEST(InstallRecords, RecordsWithoutALiveLauncherAreStaleAndOtherFilesStay) {
  TempDir tmp;
  const std::string data = tmp.at("data");
  const std::string liveExe = makeInstall(tmp, "Live");
  struct Case {
    const char* key;
    std::string uninstallString;
  } cases[] = {
      {"Varnok_00000001", "\"" + liveExe + "\" -uninstall"},          // live
      {"Varnok_00000002", "\"" + tmp.at("Gone/VarnokAutopatcher.exe") + "\" -uninstall"},
      {"Varnok_00000003", liveExe + " -uninstall"},                   // no leading quote
      {"Varnok_00000004", "\"\" -uninstall"},                         // an empty path
      {"Varnok_00000005", "\"" + tmp.at("Live") + "\" -uninstall"},   // a folder, not a file
      {"Varnok_00000006", ""},
  };
  for (const auto& c : cases) {
    base::IniFile record;
    record.set("Uninstall", "UninstallString", c.uninstallString);
    record.set("Uninstall", "InstallLocation", std::string("/where/") + c.key);
    ASSERT_TRUE(record.save(data + "/installs/" + c.key + ".ini"));
  }
  tmp.write("data/installs/notes.txt", "not a record");
  tmp.write("data/installs/Varnok_00000007.ini.tmp", "");

  EXPECT_EQ(liveInstalls(data, tmp.at("Elsewhere/VarnokAutopatcher.exe")),
            std::vector<std::string>{"/where/Varnok_00000001"});
  for (const auto& c : cases)
    EXPECT_EQ(base::files::fileExists(data + "/installs/" + c.key + ".ini"), c.key == std::string("Varnok_00000001"))
        << c.key;
  EXPECT_TRUE(base::files::fileExists(data + "/installs/notes.txt"));
  EXPECT_TRUE(base::files::fileExists(data + "/installs/Varnok_00000007.ini.tmp"));

  // The records of the launcher left out of the walk are neither counted nor removed.
  EXPECT_TRUE(liveInstalls(data, liveExe).empty());
  EXPECT_TRUE(base::files::fileExists(data + "/installs/Varnok_00000001.ini"));
}

TEST(InstallRecords, AnInstallIsItsExactFolderAndLauncher) {
  TempDir tmp;
  const std::string data = tmp.at("data");
  struct Install {
    std::string folder, exe;
  };
  std::vector<Install> installs;
  // Linux names are case-sensitive, and may hold a double quote.
  for (const char* name : {"Games/Varnok", "games/varnok", "My \"Best\" Games/Varnok"})
    installs.push_back({tmp.at(name), makeInstall(tmp, name)});
  for (const Install& install : installs) ASSERT_TRUE(registerUninstall(data, install.folder, install.exe));

  for (size_t i = 0; i < installs.size(); ++i) {
    SCOPED_TRACE(installs[i].folder);
    EXPECT_EQ(recordOf(data, installs[i].folder).get("Uninstall", "InstallLocation"), installs[i].folder);
    EXPECT_TRUE(isRegistered(data, installs[i].folder, installs[i].exe));
    EXPECT_FALSE(isRegistered(data, installs[i].folder, installs[(i + 1) % installs.size()].exe));
    std::vector<std::string> others = liveInstalls(data, installs[i].exe);
    EXPECT_EQ(others.size(), installs.size() - 1) << "each record counts as its own live install";
  }
  // Another start of the first install keeps the others, the quoted one included.
  ASSERT_TRUE(registerUninstall(data, installs[0].folder, installs[0].exe));
  for (const Install& install : installs) EXPECT_TRUE(base::files::fileExists(installRecordFile(data, install.folder)));

  ASSERT_TRUE(removeInstallRecords(data, installs[1].folder, installs[1].exe));
  EXPECT_FALSE(base::files::fileExists(installRecordFile(data, installs[1].folder)));
  EXPECT_TRUE(base::files::fileExists(installRecordFile(data, installs[0].folder)));
  EXPECT_TRUE(base::files::fileExists(installRecordFile(data, installs[2].folder)));
}

TEST(InstallRecords, ARecordOfTheSameInstallUnderAnotherNameIsReplaced) {
  // An earlier launcher named the record by the folder with A-Z folded; the next start writes
  // the record under its exact name and takes the old one away, so it is not another install.
  TempDir tmp;
  const std::string data = tmp.at("data"), folder = tmp.at("Games/Varnok");
  const std::string exe = makeInstall(tmp, "Games/Varnok");
  base::IniFile old;
  old.set("Uninstall", "InstallLocation", folder);
  old.set("Uninstall", "UninstallString", "\"" + exe + "\" -uninstall");
  old.set("Uninstall", "InstallDate", "20190304");
  const std::string oldFile = data + "/installs/" + installKeyName(tmp.at("games/varnok")) + ".ini";
  ASSERT_TRUE(old.save(oldFile));
  ASSERT_NE(oldFile, installRecordFile(data, folder));

  ASSERT_TRUE(registerUninstall(data, folder, exe));
  EXPECT_FALSE(base::files::fileExists(oldFile));
  EXPECT_EQ(recordOf(data, folder).get("Uninstall", "DisplayName"), "Varnok");
  EXPECT_TRUE(liveInstalls(data, exe).empty());
}

TEST(InstallRecords, AFolderThatWouldNotReadBackAsItIsGetsNoRecord) {
  // The uninstaller removes what InstallLocation names: a line break would become a blank and
  // the edge blank would be trimmed, naming another folder.
  TempDir tmp;
  const std::string data = tmp.at("data");
  for (const std::string& folder : {tmp.at("Var\nnok"), tmp.at("Varnok "), tmp.at("Var\rnok")}) {
    EXPECT_FALSE(registerUninstall(data, folder, folder + "/VarnokAutopatcher.exe"));
    EXPECT_FALSE(base::files::fileExists(installRecordFile(data, folder)));
  }

  // A registration that fails leaves every record as it was: the folder's own (here naming a
  // launcher that is gone), a record of it under another name, and another install's stale one.
  const std::string folder = tmp.at("Varnok ");
  const std::string own = installRecordFile(data, normalizeInstallFolder(folder));
  const std::string older = data + "/installs/Varnok_00000001.ini";
  const std::string stale = data + "/installs/Varnok_00000002.ini";
  const std::string ownText = "[Uninstall]\nInstallLocation=elsewhere\nUninstallString=\"/gone\" -uninstall\n";
  const std::string olderText = "[Uninstall]\nUninstallString=\"" + folder + "/VarnokAutopatcher.exe\" -uninstall\n";
  const std::string staleText = "[Uninstall]\nInstallLocation=/other\nUninstallString=\"/gone\" -uninstall\n";
  ASSERT_TRUE(base::files::writeFileAtomic(own, ownText, 0600));
  ASSERT_TRUE(base::files::writeFileAtomic(older, olderText, 0600));
  ASSERT_TRUE(base::files::writeFileAtomic(stale, staleText, 0600));
  EXPECT_FALSE(registerUninstall(data, folder, folder + "/VarnokAutopatcher.exe"));
  EXPECT_EQ(base::files::readFile(own), ownText);
  EXPECT_EQ(base::files::readFile(older), olderText);
  EXPECT_EQ(base::files::readFile(stale), staleText);
}

// ---------------------------------------------------------------------------------------------
// Shortcuts

struct Home {
  TempDir tmp;
  base::SystemFolders folders{tmp.at("Downloads/varnok-setup"), tmp.at("home"), tmp.at("home/.local/share"),
                                  tmp.at("home/.config"), tmp.at("home/Desktop")};
  base::paths::Paths paths{folders};
  std::string desktopFile = tmp.at("home/Desktop/Varnok.desktop");
  std::string menuFile = tmp.at("home/.local/share/applications/Varnok.desktop");
  std::string iconFile = tmp.at("home/.local/share/icons/hicolor/256x256/apps/varnok.png");
};

TEST(Shortcuts, DesktopAndMenuEntriesWithTheUninstallActionAndTheIconOnce) {
  Home home;
  test::FakeDesktop desktop;
  const std::string target = home.tmp.at("My Games/Varnok/VarnokAutopatcher.exe");
  const std::string folder = home.tmp.at("My Games/Varnok");
  createShortcuts(home.paths, &desktop, target);

  const std::string common = "[Desktop Entry]\nVersion=1.0\nType=Application\nName=Varnok\nComment=Play Varnok\n"
                             "Exec=\"" + target + "\"\nPath=" + folder + "\nIcon=" + home.iconFile +
                             "\nTerminal=false\nCategories=Game;\n";
  EXPECT_EQ(readText(home.desktopFile), common);
  EXPECT_EQ(readText(home.menuFile), common + "Actions=uninstall;\n\n[Desktop Action uninstall]\n"
                                              "Name=Uninstall Varnok\nExec=\"" + target + "\" -uninstall\n");
  EXPECT_EQ(modeOf(home.desktopFile), 0755u);
  EXPECT_EQ(modeOf(home.menuFile), 0755u);
  EXPECT_EQ(core::shortcutTarget(home.menuFile), target);
  EXPECT_EQ(desktop.trusted, std::vector<std::string>{home.desktopFile});
  EXPECT_EQ(desktop.refreshed,
            (std::vector<std::vector<std::string>>{{home.iconFile, home.desktopFile, home.menuFile}}));
  EXPECT_EQ(readText(home.iconFile), desktop.iconPng);

  // A second install's shortcuts replace the entries but not the icon.
  desktop.iconPng = "another drawing";
  createShortcuts(home.paths, &desktop, home.tmp.at("Other/Varnok/VarnokAutopatcher.exe"));
  EXPECT_EQ(readText(home.iconFile).substr(1, 3), "PNG");

  if (::access("/usr/bin/desktop-file-validate", X_OK) == 0) {
    std::string report = home.tmp.at("report.txt");
    int rc = std::system(("/usr/bin/desktop-file-validate '" + home.menuFile + "' > '" + report + "' 2>&1").c_str());
    EXPECT_EQ(rc, 0) << readText(report);
    EXPECT_EQ(readText(report), "");
  }
}

TEST(Shortcuts, WithoutDesktopFolderOrIconOnlyWhatCanBeMade) {
  Home home;
  home.folders.desktopDir.clear();
  // Paths are built anew from the changed folders, so the test does not rely on home.paths
  // noticing that the desktop folder was cleared.
  base::paths::Paths paths(home.folders);
  test::FakeDesktop desktop;
  desktop.iconPng.clear();  // the icon cannot be drawn
  createShortcuts(paths, &desktop, "/opt/Varnok/VarnokAutopatcher.exe");
  EXPECT_FALSE(base::files::fileExists(home.desktopFile));
  EXPECT_FALSE(base::files::fileExists(home.iconFile));
  std::string menu = readText(home.menuFile);
  // With no icon drawn, the Icon line is left out instead of naming a file that is not there. Exec
  // has no quotes here, as the path holds no blank.
  EXPECT_EQ(menu.find("Icon="), std::string::npos) << menu;
  EXPECT_NE(menu.find("Exec=/opt/Varnok/VarnokAutopatcher.exe\n"), std::string::npos) << menu;
  EXPECT_TRUE(desktop.trusted.empty());

  createShortcuts(paths, nullptr, "/opt/Varnok/VarnokAutopatcher.exe");  // no desktop at all
  EXPECT_TRUE(base::files::fileExists(home.menuFile));
}

TEST(Shortcuts, RemovalTakesOnlyTheShortcutsOfThatLauncher) {
  Home home;
  test::FakeDesktop desktop;
  const std::string mine = "/opt/Varnok/VarnokAutopatcher.exe", other = "/srv/Varnok/VarnokAutopatcher.exe";
  createShortcuts(home.paths, &desktop, other);
  // Removal goes by the launcher a shortcut starts, not by file name: both installs use the same
  // two files, so going by name would take the other install's shortcuts. An empty launcher path
  // matches nothing.
  EXPECT_TRUE(removeShortcuts(home.paths, mine).empty());
  EXPECT_TRUE(removeShortcuts(home.paths, "").empty());
  EXPECT_TRUE(base::files::fileExists(home.desktopFile));
  EXPECT_TRUE(base::files::fileExists(home.menuFile));

  createShortcuts(home.paths, &desktop, mine);
  EXPECT_EQ(removeShortcuts(home.paths, mine), (std::vector<std::string>{home.desktopFile, home.menuFile}));
  EXPECT_FALSE(base::files::fileExists(home.desktopFile));
  EXPECT_FALSE(base::files::fileExists(home.menuFile));

  EXPECT_TRUE(removeAppIcon(home.paths));
  EXPECT_FALSE(base::files::fileExists(home.iconFile));
  EXPECT_TRUE(removeAppIcon(home.paths));  // already gone
}

TEST(Shortcuts, ActionValuesThatWouldBreakTheFileAreRefused) {
  struct Case {
    const char* what;
    core::DesktopAction action;
  } cases[] = {
      {"id with a blank", {"un install", "Uninstall Varnok", {"/opt/v"}}},
      {"id closing the group", {"x]\n[Desktop Entry", "Uninstall Varnok", {"/opt/v"}}},
      {"empty id", {"", "Uninstall Varnok", {"/opt/v"}}},
      {"line break in the name", {"uninstall", "Uninstall\nExec=/bin/evil", {"/opt/v"}}},
      {"empty name", {"uninstall", "", {"/opt/v"}}},
      {"no program", {"uninstall", "Uninstall Varnok", {}}},
      {"control character in an argument", {"uninstall", "Uninstall Varnok", {"/opt/v", "-un\tinstall"}}},
  };
  for (const auto& c : cases) {
    core::DesktopEntry entry;
    entry.name = "Varnok";
    entry.exec = {"/opt/v"};
    entry.actions = {c.action};
    EXPECT_EQ(core::renderDesktopEntry(entry), "") << c.what;
  }
}

// ---------------------------------------------------------------------------------------------
// The install module

constexpr std::int64_t kPlenty = 100'000'000'000;

// A base class of its own, so that the folder exists before ModuleHarness is built with a path
// inside it. Bases are built in the order listed and before the members, so a member of InstallRig
// would come too late.
struct Roots {
  TempDir root;
};

// The launcher as the player downloaded it, in root/Downloads, with a home of its own.
struct InstallRig : Roots, test::ModuleHarness {
  // The path decides where the launcher runs from. The default lies outside an install; tests that
  // need a launcher already in place pass one in home/Games/Varnok, the folder the module proposes
  // by itself.
  explicit InstallRig(const std::string& exeRelative = "Downloads/varnok-setup")
      : ModuleHarness(base::files::parentOf(root.at(exeRelative))),
        folders{root.at(exeRelative), root.at("home"), root.at("home/.local/share"), root.at("home/.config"),
                root.at("home/Desktop")},
        paths(folders) {
    // More than the copy's buffer, with every byte value.
    for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i) launcherBytes += static_cast<char>(i * 7 % 256);
    // The mode 0700 set next differs from the 0755 a copy gets, so a test can tell an untouched
    // launcher from a copied one.
    if (!base::files::fileExists(folders.exePath)) root.write(exeRelative, launcherBytes);
    ::chmod(folders.exePath.c_str(), 0700);
    // These three stand in for the update side. Setting running plays a run under way, which makes
    // idle false and setGameFolder refuse; a refused folder is still noted in gameFolders.
    patch.idle = [this] { return !running; };
    patch.setGameFolder = [this](const std::string& folder) {
      gameFolders.push_back(folder);
      return !running;
    };
    patch.startUpdate = [this] { ++updates; };
  }

  InstallModule& make(bool simpleMode = false) {
    InstallServices services{registry, settings, page, paths, patch};
    services.folderPicker = &picker;
    services.desktop = &desktop;
    services.processes = &processes;
    services.exitNow = [this](int code) { exits.push_back(code); };
    services.simpleMode = simpleMode;
    services.freeBytes = [this](const std::string& path) {
      freeAsked.push_back(path);
      return freeBytes;
    };
    if (measuresGame)
      services.measureGame = [this](std::function<void(std::int64_t)> done) {
        ++measures;
        measured = std::move(done);
      };
    module = std::make_unique<InstallModule>(std::move(services));
    return *module;
  }

  // Goes through the bridge as JSON text, so the parsing of the message and the choice of the
  // handler run as well.
  void send(const std::string& command, const json& payload = json::object()) {
    bridge.dispatch(json{{"cmd", command}, {"payload", payload}}.dump());
  }

  json installStatus(const std::string& path, const std::string& error, std::int64_t free = kPlenty,
                     std::int64_t need = 3565158400LL) const {
    return {{"state", "install"}, {"installPath", path}, {"installNeedBytes", need},
            {"installFreeBytes", free}, {"installError", error}};
  }

  base::SystemFolders folders;
  base::paths::Paths paths;
  std::string launcherBytes;
  test::FakeFolderPicker picker;
  test::FakeDesktop desktop;
  test::FakeProcesses processes;
  core::PatchControl patch;
  bool running = false;
  std::vector<std::string> gameFolders;
  int updates = 0;
  std::vector<int> exits;
  std::int64_t freeBytes = kPlenty;
  std::vector<std::string> freeAsked;
  bool measuresGame = false;  // the site is asked what its game takes
  int measures = 0;
  std::function<void(std::int64_t)> measured;  // its answer, given by the test
  std::unique_ptr<InstallModule> module;
};

void setGamePath(InstallRig& rig, const std::string& folder) {
  rig.settings.change([&folder](core::Settings& s) { s.gamePath = folder; });
}

TEST(InstallModule, NeedsAnInstallUnlessTheLauncherOrTheGameFolderIsOne) {
  struct Case {
    const char* what;
    bool exeDirInstalled;
    const char* gameFolder;  // "" leaves the default (the launcher's folder)
    bool gameFolderInstalled;
    bool needed;
  } cases[] = {
      {"the launcher's folder is an install", true, "", false, false},
      {"game folder is the launcher's folder", false, "", false, true},
      {"game folder elsewhere, an install", false, "game", true, false},
      {"game folder elsewhere, not an install", false, "game", false, true},
  };
  for (const auto& c : cases) {
    InstallRig rig;
    // A kaldor.ini beside the launcher is enough to count as an install; for the game folder below
    // the test uses Varnok.exe.
    if (c.exeDirInstalled) rig.root.write("Downloads/kaldor.ini", "100");
    if (*c.gameFolder) {
      rig.root.write(std::string(c.gameFolder) + "/readme", "");
      if (c.gameFolderInstalled) rig.root.write(std::string(c.gameFolder) + "/Varnok.exe", "client");
      setGamePath(rig, rig.root.at(c.gameFolder));
    }
    EXPECT_EQ(rig.make().needsInstall(), c.needed) << c.what;
    EXPECT_EQ(rig.module->enterInstallModeIfNeeded(true), c.needed) << c.what;
    EXPECT_EQ(rig.takeCalls().size(), c.needed ? 1u : 0u) << c.what;
  }
}

TEST(InstallModule, InstallPanelShowsOnEveryBootOnceInInstallMode) {
  InstallRig rig;
  InstallModule& install = rig.make();
  EXPECT_FALSE(install.enterInstallModeIfNeeded(false));  // a later boot never starts install mode
  EXPECT_TRUE(rig.takeCalls().empty());

  ASSERT_TRUE(install.enterInstallModeIfNeeded(true));
  const std::string proposed = rig.root.at("home/Games/Varnok");
  auto calls = rig.takeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "setStatus");
  EXPECT_EQ(calls[0].value, rig.installStatus(proposed, ""));
  EXPECT_EQ(rig.freeAsked, std::vector<std::string>{proposed});

  // The player picks a folder; then an install appears in the game folder. A reload of the page
  // still shows the panel with the chosen folder.
  rig.picker.answer = rig.root.at("data");
  rig.send("chooseInstallPath");
  // The game folder now holds an install, so needsInstall alone would say no. Once begun, install
  // mode lasts through later boots until a confirmation succeeds.
  rig.root.write("game/Varnok.exe", "client");
  setGamePath(rig, rig.root.at("game"));
  rig.takeCalls();
  ASSERT_TRUE(install.enterInstallModeIfNeeded(false));
  calls = rig.takeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].value, rig.installStatus(rig.root.at("data/Varnok"), ""));
}

TEST(InstallModule, PickedFolderGetsAVarnokFolderUnlessItIsOne) {
  struct Case {
    std::string picked, proposed;
  } cases[] = {
      {"/home/ana/Games", "/home/ana/Games/Varnok"},
      {"/home/ana/VARNOK", "/home/ana/VARNOK"},
      {"/home/ana/varnok/", "/home/ana/varnok"},
      {"/home/ana/Varnoks", "/home/ana/Varnoks/Varnok"},
      {"/", "/Varnok"},
  };
  for (const auto& c : cases) {
    InstallRig rig;
    ASSERT_TRUE(rig.make().enterInstallModeIfNeeded(true));
    rig.takeCalls();
    rig.picker.answer = c.picked;
    rig.send("chooseInstallPath");
    EXPECT_EQ(rig.picker.titles, std::vector<std::string>{"Choose where to install Varnok"});
    auto calls = rig.takeCalls();
    ASSERT_EQ(calls.size(), 1u) << c.picked;
    EXPECT_EQ(calls[0].value["installPath"], c.proposed) << c.picked;
    EXPECT_EQ(calls[0].value["installError"], "") << c.picked;
  }

  InstallRig rig;
  ASSERT_TRUE(rig.make().enterInstallModeIfNeeded(true));
  const std::string proposed = rig.module->installPath();
  rig.takeCalls();
  rig.picker.answer.reset();  // cancelled
  rig.send("chooseInstallPath");
  EXPECT_TRUE(rig.takeCalls().empty());
  EXPECT_EQ(rig.module->installPath(), proposed);
}

TEST(InstallModule, ConfirmCopiesMarksMakesShortcutsAndRestartsFromTheCopy) {
  for (bool simple : {false, true}) {
    InstallRig rig;
    InstallModule& install = rig.make(simple);
    ASSERT_TRUE(install.enterInstallModeIfNeeded(true));
    const std::string folder = rig.root.at("My Games/Varnok");
    const std::string target = folder + "/VarnokAutopatcher.exe";
    rig.takeCalls();

    rig.send("installConfirm", {{"path", folder}});
    EXPECT_EQ(readText(target), rig.launcherBytes);
    EXPECT_EQ(modeOf(target), 0755u);
    EXPECT_FALSE(base::files::fileExists(target + ".tmp"));
    EXPECT_EQ(readText(folder + "/.varnok_home"), "");
    EXPECT_EQ(core::shortcutTarget(rig.root.at("home/Desktop/Varnok.desktop")), target);
    EXPECT_EQ(core::shortcutTarget(rig.root.at("home/.local/share/applications/Varnok.desktop")), target);

    ASSERT_EQ(rig.processes.starts.size(), 1u);
    EXPECT_EQ(rig.processes.starts[0].program, target);
    EXPECT_EQ(rig.processes.starts[0].args, simple ? (std::vector<std::string>{"-ignoreinstances", "-simple"})
                                                   : (std::vector<std::string>{"-ignoreinstances"}));
    EXPECT_EQ(rig.processes.starts[0].workingFolder, folder);
    EXPECT_EQ(rig.exits, std::vector<int>{0});
    EXPECT_FALSE(install.installMode());
    EXPECT_TRUE(rig.takeCalls().empty());
  }
}

TEST(InstallModule, ConfirmFromInsideTheInstallFolderDoesNotCopyAndStillRestarts) {
  InstallRig rig("home/Games/Varnok/VarnokAutopatcher.exe");
  InstallModule& install = rig.make();
  ASSERT_TRUE(install.enterInstallModeIfNeeded(true));  // no marker yet: not an install
  const std::string target = rig.paths.exePath();
  struct stat before {};
  ASSERT_EQ(::stat(target.c_str(), &before), 0);

  rig.send("installConfirm", {{"path", ""}});  // the proposed folder, which is the launcher's
  struct stat after {};
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // a copy would have renamed a new file in
  // A launcher already in place keeps its file and its mode, yet the marker and the restart are
  // still needed, since the folder did not count as an install until now.
  EXPECT_EQ(modeOf(target), 0700u);
  EXPECT_TRUE(base::files::fileExists(rig.root.at("home/Games/Varnok/.varnok_home")));
  ASSERT_EQ(rig.processes.starts.size(), 1u);
  EXPECT_EQ(rig.processes.starts[0].program, target);
  EXPECT_EQ(rig.exits, std::vector<int>{0});
}

TEST(InstallModule, FreeSpaceAtTheBoundaryAndUnknownFreeSpace) {
  struct Case {
    std::int64_t free;
    bool proceeds;
  } cases[] = {{3'565'158'400, true}, {3'565'158'399, false}, {0, false}, {-1, true}};
  for (const auto& c : cases) {
    InstallRig rig;
    rig.freeBytes = c.free;
    ASSERT_TRUE(rig.make().enterInstallModeIfNeeded(true));
    rig.takeCalls();
    rig.freeAsked.clear();
    const std::string folder = rig.root.at("Varnok");
    rig.send("installConfirm", {{"path", folder}});
    EXPECT_EQ(rig.exits.size(), c.proceeds ? 1u : 0u) << c.free;
    EXPECT_EQ(base::files::fileExists(folder + "/VarnokAutopatcher.exe"), c.proceeds) << c.free;
    ASSERT_FALSE(rig.freeAsked.empty());
    EXPECT_EQ(rig.freeAsked.front(), folder) << c.free;
    auto calls = rig.takeCalls();
    if (c.proceeds) {
      EXPECT_TRUE(calls.empty()) << c.free;
    } else {
      ASSERT_EQ(calls.size(), 1u) << c.free;
      EXPECT_EQ(calls[0].value, rig.installStatus(folder,
                                                  "Not enough free space on this disk. Free up space or choose a "
                                                  "folder on another disk.",
                                                  c.free));
    }
  }
}

// A 5 MB game asks for 5 MB, not for the 3.4 GiB of a whole game, once the site has said so.
TEST(InstallModule, ThePanelNamesWhatTheSitesGameTakes) {
  const std::string kSpace = "Not enough free space on this disk. Free up space or choose a folder on another disk.";
  constexpr std::int64_t kGame = 5'200'000;
  struct Case {
    const char* what;
    std::int64_t answer;  // the site's figure; 0: it could not tell
    std::int64_t shownNeed;
  } cases[] = {{"the site tells", kGame, kGame}, {"the site cannot tell", 0, 3565158400LL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InstallRig rig;
    rig.measuresGame = true;
    rig.freeBytes = 50'000'000;
    InstallModule& install = rig.make();
    const std::string proposed = rig.paths.defaultInstallDir();
    ASSERT_TRUE(install.enterInstallModeIfNeeded(true));
    auto calls = rig.takeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].value, rig.installStatus(proposed, "", 50'000'000, -1)) << "not known yet: no figure";
    // Confirmed before the answer: checked against a whole game, and refused on 50 MB.
    const std::string folder = rig.root.at("Varnok");
    rig.send("installConfirm", {{"path", folder}});
    EXPECT_TRUE(rig.exits.empty());
    rig.takeCalls();

    ASSERT_EQ(rig.measures, 1);
    rig.measured(c.answer);
    calls = rig.takeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].value, rig.installStatus(folder, kSpace, 50'000'000, c.shownNeed)) << "the error stays";
    rig.send("installConfirm", {{"path", folder}});
    EXPECT_EQ(rig.exits.size(), c.answer > 0 ? 1u : 0u);
    // The site is asked once, however often the panel shows.
    install.enterInstallModeIfNeeded(false);
    EXPECT_EQ(rig.measures, 1);
  }
}

TEST(InstallModule, FailedConfirmationsStayInInstallModeWithTheirError) {
  const std::string kFolder = "That folder could not be created. Pick another location (e.g. under your user folder).";
  const std::string kCopy = "The launcher could not be copied there. Try another location.";
  struct Case {
    const char* what;
    std::string error;
    bool started;  // the start was tried
  } cases[] = {
      {"a file stands where the folder should be", kFolder, false},
      {"the launcher's file cannot be read", kCopy, false},
      {"a folder stands at the launcher's name", kCopy, false},
      {"the copy does not start", kCopy, true},
  };
  for (const auto& c : cases) {
    InstallRig rig;
    InstallModule& install = rig.make();
    ASSERT_TRUE(install.enterInstallModeIfNeeded(true));
    std::string folder = rig.root.at("Varnok");
    const std::string what = c.what;
    // The branches compare the table's own text, and a case that matches none falls into the last
    // one. Changing a wording in one place only would quietly test the failed start instead.
    if (what == "a file stands where the folder should be") {
      rig.root.write("blocked", "a file");
      folder = rig.root.at("blocked/Varnok");
    } else if (what == "the launcher's file cannot be read") {
      ::unlink(rig.paths.exePath().c_str());
    } else if (what == "a folder stands at the launcher's name") {
      // A file cannot be renamed over a folder, so the copy cannot take this place, and the folder
      // must keep what it holds.
      rig.root.write("Varnok/VarnokAutopatcher.exe/kept", "kept");
    } else {
      // The fake notes the start and reports the error, so starts has one entry although nothing
      // runs. This launcher must then stay, as no other one is there to take over.
      rig.processes.startError = ENOENT;
    }
    rig.takeCalls();

    rig.send("installConfirm", {{"path", folder}});
    auto calls = rig.takeCalls();
    ASSERT_EQ(calls.size(), 1u) << what;
    EXPECT_EQ(calls[0].value, rig.installStatus(folder, c.error)) << what;
    EXPECT_EQ(rig.processes.starts.size(), c.started ? 1u : 0u) << what;
    EXPECT_TRUE(rig.exits.empty()) << what;
    EXPECT_TRUE(install.installMode()) << what;
    // Whichever step failed, no temporary copy may stay behind, and install mode goes on so that
    // the player can confirm again.
    EXPECT_FALSE(base::files::fileExists(folder + "/VarnokAutopatcher.exe.tmp")) << what;
    if (what == "a folder stands at the launcher's name") {
      EXPECT_EQ(readText(folder + "/VarnokAutopatcher.exe/kept"), "kept");
    }
  }

  // Nothing to confirm: no path sent and none proposed yet.
  InstallRig rig;
  rig.make();
  rig.send("installConfirm", {{"path", ""}});
  // A path that is not text counts as no path: the command is dropped without a message.
  rig.send("installConfirm", {{"path", 7}});
  EXPECT_TRUE(rig.takeCalls().empty());
  EXPECT_TRUE(rig.processes.starts.empty());
}

TEST(InstallModule, OutsideTheInstallPanelItsCommandsDoNothing) {
  struct Case {
    const char* what;
    std::string exeRelative;
  } cases[] = {
      {"an installed launcher", "home/Games/Varnok/VarnokAutopatcher.exe"},
      {"a downloaded launcher before its page has booted", "Downloads/varnok-setup"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InstallRig rig(c.exeRelative);
    if (c.exeRelative.starts_with("home/Games")) rig.root.write("home/Games/Varnok/.varnok_home", "");
    rig.make();
    const std::string elsewhere = rig.root.at("elsewhere/Varnok");
    rig.picker.answer = rig.root.at("elsewhere");

    rig.send("installConfirm", {{"path", elsewhere}});
    rig.send("chooseInstallPath");

    EXPECT_FALSE(base::files::folderExists(elsewhere));
    EXPECT_FALSE(base::files::fileExists(rig.root.at("home/Desktop/Varnok.desktop")));
    EXPECT_FALSE(base::files::fileExists(rig.root.at("home/.local/share/applications/Varnok.desktop")));
    EXPECT_TRUE(rig.processes.starts.empty());
    EXPECT_TRUE(rig.exits.empty());
    EXPECT_TRUE(rig.picker.titles.empty());
    EXPECT_TRUE(rig.takeCalls().empty());
  }
}

TEST(InstallModule, ChoosingTheGameFolderSavesItAndStartsAnUpdateRun) {
  InstallRig rig;
  rig.make();
  const std::string game = rig.root.at("existing");
  rig.root.write("existing/Varnok.exe", "client");
  rig.picker.answer = game;

  rig.send("chooseGamePath");
  EXPECT_EQ(rig.picker.titles, std::vector<std::string>{"Choose the Varnok game folder"});
  // The choice must reach three places: the settings in memory, the settings file and the update
  // side. The folder is taken as picked, without the Varnok folder that an install path gets.
  EXPECT_EQ(rig.settings.get().gamePath, game);
  EXPECT_EQ(base::IniFile::load(rig.settings.file()).get("launcher", "gamePath"), game);
  EXPECT_EQ(rig.gameFolders, std::vector<std::string>{game});
  auto calls = rig.takeCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, "setGamePath");
  EXPECT_EQ(calls[0].value, game);
  EXPECT_EQ(calls[1].name, "setStatus");
  EXPECT_EQ(calls[1].value, json({{"state", "checking"}}));
  EXPECT_EQ(rig.updates, 1);

  // Cancelled: nothing changes.
  rig.picker.answer.reset();
  rig.send("chooseGamePath");
  EXPECT_TRUE(rig.takeCalls().empty());
  EXPECT_EQ(rig.updates, 1);
}

TEST(InstallModule, WhileARunIsUnderWayTheGameFolderStays) {
  InstallRig rig;
  rig.make();
  const std::string current = rig.settings.get().gamePath;
  rig.picker.answer = rig.root.at("elsewhere");

  // A run under way: no chooser, the page hears the folder in use.
  rig.running = true;
  rig.send("chooseGamePath");
  EXPECT_TRUE(rig.picker.titles.empty());

  // A run that started while the chooser was open keeps its folder too.
  rig.running = false;
  // The picker keeps the callback in pending instead of answering, which lets a run start between
  // question and answer. The module therefore has to check again when the answer comes.
  rig.picker.holdAnswer = true;
  rig.send("chooseGamePath");
  rig.running = true;
  rig.picker.pending(rig.root.at("elsewhere"));

  auto calls = rig.takeCalls();
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& call : calls) {
    EXPECT_EQ(call.name, "setGamePath");
    EXPECT_EQ(call.value, current);
  }
  EXPECT_EQ(rig.settings.get().gamePath, current);
  EXPECT_EQ(rig.updates, 0);
}

TEST(InstallModule, AChooserAnsweringAfterTheModuleIsGoneChangesNothing) {
  InstallRig rig;
  ASSERT_TRUE(rig.make().enterInstallModeIfNeeded(true));
  rig.takeCalls();
  rig.picker.holdAnswer = true;
  rig.send("chooseInstallPath");
  rig.module.reset();
  rig.picker.pending(rig.root.at("late"));
  EXPECT_TRUE(rig.takeCalls().empty());
}

TEST(InstallModule, AStartFromAnInstallRegistersIt) {
  InstallRig outside;
  // Outside an install nothing is written, not even the folder for the records.
  outside.make().registerAtStart();
  EXPECT_FALSE(base::files::folderExists(outside.paths.dataDir() + "/installs"));

  InstallRig rig("home/Games/Varnok/VarnokAutopatcher.exe");
  // The marker is what makes this folder an install; the launcher's name and place are not enough,
  // as the confirmation from inside the install folder shows.
  rig.root.write("home/Games/Varnok/.varnok_home", "");
  rig.make().registerAtStart();
  base::IniFile record = recordOf(rig.paths.dataDir(), rig.paths.exeDir());
  EXPECT_EQ(record.get("Uninstall", "InstallLocation"), rig.paths.exeDir());
  EXPECT_EQ(record.get("Uninstall", "UninstallString"), "\"" + rig.paths.exePath() + "\" -uninstall");
}

}  // namespace
}  // namespace varnok::install
