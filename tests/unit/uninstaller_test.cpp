// The uninstaller against fakes and a throwaway home: when it refuses, what it removes from the
// install folder and what it keeps, the shortcuts, the autostart entry, the install records and
// the launcher's data folder, and the outcome it shows.
#include "install/uninstaller.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/product.h"
#include "core/autostart.h"
#include "core/localizer.h"
#include "core/sealed_value.h"
#include "fakes/fake_desktop.h"
#include "fakes/fake_dialogs.h"
#include "fakes/fake_instance_lock.h"
#include "fakes/fake_processes.h"
#include "fakes/fake_secret_store.h"
#include "install/install_records.h"
#include "install/shortcuts.h"
#include "support/temp_dir.h"

namespace varnok::install {
namespace {

using platform::Dialogs;
using platform::InstanceLock;
using core::Localizer;
using test::FakeDialogs;

constexpr std::uint32_t kOwnPid = 4000;

// Present and not followed: a link counts as there.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// An installed game in a throwaway home: the launcher in ~/Games/Varnok, its record, shortcuts,
// settings and sealing key in the keyring, and the fakes the uninstaller is run against.
struct Installed {
  Installed()
      : folder(home.at("Games/Varnok")),
        launcher(folder + "/" + base::product::kLauncherExeInInstall),
        paths(foldersFor(launcher)),
        dataDir(paths.dataDirPath()) {
    home.write("Games/Varnok/VarnokAutopatcher.exe", "launcher");
    home.write("Games/Varnok/.varnok_home", "");
    home.write("Games/Varnok/kaldor.ini", "102");
    paths.dataDir();
    home.write(".local/share/VarnokLauncher/settings.ini", "[launcher]\nlanguage=en\n");
    EXPECT_TRUE(registerUninstall(dataDir, folder, launcher));
    ::mkdir(home.at("Desktop").c_str(), 0755);
    createShortcuts(paths, nullptr, launcher);
    EXPECT_TRUE(core::applyAutostart(paths, true));
    secrets.items[core::SealedValues::kMasterKeyName] = "the sealing key";
  }

  base::SystemFolders foldersFor(const std::string& exePath) const {
    return {exePath, home.path(), home.at(".local/share"), home.at(".config"), home.at("Desktop")};
  }

  // Another install of the same player, registered, whose launcher lives at home/`relative`.
  std::string installElsewhere(const std::string& relative) {
    const std::string other = home.write(relative + "/" + base::product::kLauncherExeInInstall, "launcher");
    home.write(relative + "/.varnok_home", "");
    EXPECT_TRUE(registerUninstall(dataDir, home.at(relative), other));
    return other;
  }

  // The game's files and their record, one listed path a line.
  void installFiles(const std::vector<std::string>& listed, const std::string& record) {
    for (const std::string& path : listed) home.write("Games/Varnok/" + path, "game file");
    home.write("Games/Varnok/unins.ini", record);
  }

  int uninstall() { return uninstallWith(paths); }
  // "-uninstall" given to the launcher at `exePath` instead.
  int uninstallAs(const std::string& exePath) { return uninstallWith(base::paths::Paths(foldersFor(exePath))); }

  int uninstallWith(const base::paths::Paths& launcherPaths) {
    UninstallServices services{dialogs, processes, instance, launcherPaths, "C", kOwnPid};
    services.launcherRetryPause = std::chrono::milliseconds(1);
    services.desktop = &desktop;
    services.secrets = &secrets;
    return runUninstaller(services);
  }

  std::string text(const std::string& key, const std::string& language = "en") const {
    return Localizer::lookup(key, language, folder);
  }
  std::string in(const std::string& relative) const { return folder + "/" + relative; }

  test::TempDir home;
  std::string folder, launcher;
  base::paths::Paths paths;
  std::string dataDir;
  FakeDialogs dialogs;
  test::FakeProcesses processes;
  test::FakeInstanceLock instance;
  test::FakeDesktop desktop;
  test::FakeSecretStore secrets;
};

TEST(Uninstaller, RemovesTheInstallAndTheLauncherTracesAfterAskingOnce) {
  Installed game;
  game.home.write("Games/Varnok/.varnok_install_incomplete", "");
  for (const char* leftover : {"old_kaldor.bak", "latest_launcher.download", "old_launcher.bak", "old_launcher7.bak"})
    game.home.write(std::string("Games/Varnok/") + leftover, "x");
  game.installFiles({"Varnok.exe", "data/maps/north.map", "data/pack.bin", "lib/a.dll"},
                    "Varnok.exe\r\ndata/maps/north.map\ndata/pack.bin\nlib\\a.dll\n");
  game.processes.add(kOwnPid, game.launcher, 0);  // the uninstaller itself runs from the folder
  const std::string desktopEntry = desktopShortcutFile(game.paths), menuEntry = menuShortcutFile(game.paths);
  ASSERT_TRUE(exists(desktopEntry));
  ASSERT_TRUE(exists(menuEntry));

  EXPECT_EQ(game.uninstall(), 0);

  ASSERT_EQ(game.dialogs.boxes.size(), 2u);
  EXPECT_TRUE(game.dialogs.boxes[0].question);
  EXPECT_EQ(game.dialogs.boxes[0].text, game.text("un_confirm"));
  EXPECT_EQ(game.dialogs.boxes[1].text, game.text("un_done"));
  EXPECT_EQ(game.dialogs.boxes[1].icon, Dialogs::Icon::Information);
  EXPECT_EQ(game.instance.claimed, std::vector<std::string>{base::product::kInstanceName});
  EXPECT_FALSE(exists(game.folder)) << "every file was the install's, so the folder goes too";
  EXPECT_FALSE(exists(desktopEntry));
  EXPECT_FALSE(exists(menuEntry));
  EXPECT_FALSE(exists(core::autostartFile(game.paths)));
  EXPECT_FALSE(exists(game.dataDir)) << "the last install takes the data folder with it";
  ASSERT_EQ(game.desktop.refreshed.size(), 1u);
  EXPECT_EQ(game.desktop.refreshed[0].size(), 3u);  // both entries and the icon
}

TEST(Uninstaller, RefusesWhileTheLauncherOrAProgramOfTheFolderRuns) {
  struct Case {
    const char* what;
    bool launcherOpen;
    std::string image;  // a process of the user, relative to the home
    const char* expectedKey;
  } cases[] = {
      {"launcher holds its name", true, "", "un_launcher_open"},
      {"game client", false, "Games/Varnok/Varnok.exe", "un_game_open"},
      {"program deeper in the folder", false, "Games/Varnok/UserData/config.exe", "un_game_open"},
      {"program of a folder named alike", false, "Games/VarnokOld/Varnok.exe", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installed game;
    game.installFiles({"Varnok.exe"}, "Varnok.exe\n");
    game.home.write(".local/share/VarnokLauncher/settings.ini", "[launcher]\nlanguage=de\nlanguageExplicit=1\n");
    if (c.launcherOpen) game.instance.answer = InstanceLock::Claim::HeldByOther;
    if (!c.image.empty()) game.processes.add(77, game.home.at(c.image), 0);
    game.dialogs.answerYes = false;

    int code = game.uninstall();

    ASSERT_FALSE(game.dialogs.boxes.empty());
    if (!c.expectedKey) {
      EXPECT_EQ(code, 0);
      EXPECT_TRUE(game.dialogs.boxes[0].question) << "not refused: asked";
      continue;
    }
    EXPECT_EQ(code, 1);
    ASSERT_EQ(game.dialogs.boxes.size(), 1u);
    EXPECT_FALSE(game.dialogs.boxes[0].question);
    EXPECT_EQ(game.dialogs.boxes[0].icon, Dialogs::Icon::Information);
    EXPECT_EQ(game.dialogs.boxes[0].text, game.text(c.expectedKey, "de")) << "in the launcher's language";
    EXPECT_TRUE(exists(game.in("Varnok.exe")));
    EXPECT_TRUE(exists(game.launcher));
  }
}

TEST(Uninstaller, NothingIsRemovedWhenThePlayerSaysNoOrNoBoxCanAsk) {
  for (bool canShow : {true, false}) {
    SCOPED_TRACE(canShow ? "answered No" : "no display and no terminal");
    Installed game;
    game.installFiles({"Varnok.exe", "data/pack.bin"}, "Varnok.exe\ndata/pack.bin\n");
    game.dialogs.canShow = canShow;
    game.dialogs.answerYes = false;

    EXPECT_EQ(game.uninstall(), canShow ? 0 : 1);

    EXPECT_EQ(game.dialogs.boxes.size(), canShow ? 1u : 0u);
    for (const std::string& kept : {game.in("Varnok.exe"), game.in("data/pack.bin"), game.launcher,
                                    game.in("unins.ini"), core::autostartFile(game.paths),
                                    desktopShortcutFile(game.paths), game.dataDir + "/settings.ini"})
      EXPECT_TRUE(exists(kept)) << kept;
    EXPECT_EQ(game.secrets.items.size(), 1u);
  }
}

TEST(Uninstaller, RecordLinesOutsideTheFolderAreIgnored) {
  Installed game;
  const std::string outside = game.home.write("Games/outside.txt", "not the game's");
  const std::string record = "../outside.txt\n"
                             "..\\outside.txt\n"
                             "data/../../outside.txt\n"
                             "data\\..\\..\\outside.txt\n" +
                             outside + "\n"
                             "\\" + outside.substr(1) + "\n"
                             "c:outside.txt\n"
                             "C:\\outside.txt\n"
                             "\n";
  game.installFiles({"c:outside.txt"}, record);

  EXPECT_EQ(game.uninstall(), 0);

  EXPECT_TRUE(exists(outside));
  EXPECT_TRUE(exists(game.in("c:outside.txt"))) << "a line with a drive colon names nothing";
  EXPECT_EQ(game.dialogs.boxes.back().text, game.text("un_done") + "\n\n" + game.text("un_kept"));
}

TEST(Uninstaller, AListedFileGoesWithItsPackedAndSetAsideCopiesOnly) {
  Installed game;
  const std::string target = game.home.write("elsewhere/kept.bin", "not the game's");
  game.installFiles({"data/pack.bin", "data/pack.bin.gz", "data/pack.bin.delta", "data/pack.bin.old",
                     "data/pack.bin.old2", "data/pack.binx", "data/pack.bin.olddir/inside"},
                    "data/pack.bin\n");
  ASSERT_EQ(::symlink(target.c_str(), game.in("data/pack.bin.oldlink").c_str()), 0);

  EXPECT_EQ(game.uninstall(), 0);

  for (const char* gone : {"data/pack.bin", "data/pack.bin.gz", "data/pack.bin.delta", "data/pack.bin.old",
                           "data/pack.bin.old2", "data/pack.bin.oldlink"})
    EXPECT_FALSE(exists(game.in(gone))) << gone;
  for (const char* kept : {"data/pack.binx", "data/pack.bin.olddir/inside"}) EXPECT_TRUE(exists(game.in(kept))) << kept;
  EXPECT_TRUE(exists(target)) << "a link is removed as a link";
}

TEST(Uninstaller, LinksInTheFolderAreRemovedNeverFollowed) {
  Installed game;
  const std::string outsideFile = game.home.write("elsewhere/file.bin", "not the game's");
  const std::string outsideFolder = game.home.at("elsewhere");
  game.installFiles({}, "data/linked.bin\nlinkdir/file.bin\n");
  ::mkdir(game.in("data").c_str(), 0755);
  ASSERT_EQ(::symlink(outsideFile.c_str(), game.in("data/linked.bin").c_str()), 0);
  ASSERT_EQ(::symlink(outsideFolder.c_str(), game.in("linkdir").c_str()), 0);

  EXPECT_EQ(game.uninstall(), 0);

  EXPECT_FALSE(exists(game.in("data/linked.bin")));
  EXPECT_FALSE(exists(game.in("data")));
  EXPECT_TRUE(exists(outsideFile)) << "neither through the listed link nor through the linked folder";
  EXPECT_TRUE(exists(game.in("linkdir"))) << "an unlisted link is the player's";
}

TEST(Uninstaller, UnlistedFilesKeepTheirFoldersAndAreNamedInTheOutcome) {
  Installed game;
  game.installFiles({"Varnok.exe", "data/pack.bin", "screenshots/a/keep.png"}, "Varnok.exe\ndata/pack.bin\n");
  game.home.write("Games/Varnok/data/mine.txt", "player's");

  EXPECT_EQ(game.uninstall(), 0);

  EXPECT_TRUE(exists(game.in("screenshots/a/keep.png")));
  EXPECT_TRUE(exists(game.in("data/mine.txt")));
  EXPECT_FALSE(exists(game.in("data/pack.bin")));
  EXPECT_FALSE(exists(game.launcher));
  EXPECT_EQ(game.dialogs.boxes.back().text, game.text("un_done") + "\n\n" + game.text("un_kept"));
  EXPECT_NE(game.dialogs.boxes.back().text.find(game.folder), std::string::npos);
}

TEST(Uninstaller, FilesThatCannotBeDeletedAreReportedAsAFailure) {
  struct Case {
    const char* what;
    std::string listedFolder;  // a folder with content where a listed file should be
    bool launcherIsFolder;
  } cases[] = {
      {"listed file", "data/pack.bin", false},
      {"launcher executable", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installed game;
    game.installFiles({"Varnok.exe"}, "Varnok.exe\n" + c.listedFolder + "\n");
    if (!c.listedFolder.empty()) game.home.write("Games/Varnok/" + c.listedFolder + "/inside", "x");
    if (c.launcherIsFolder) {
      ::unlink(game.launcher.c_str());
      game.home.write("Games/Varnok/VarnokAutopatcher.exe/inside", "x");
    }

    EXPECT_EQ(game.uninstall(), 1);

    ASSERT_EQ(game.dialogs.boxes.size(), 2u);
    EXPECT_EQ(game.dialogs.boxes[1].text, game.text("un_failed"));
    EXPECT_EQ(game.dialogs.boxes[1].icon, Dialogs::Icon::Warning);
    EXPECT_FALSE(exists(game.in("Varnok.exe"))) << "the rest still goes";
  }
}

TEST(Uninstaller, AFileInAReadOnlyFolderIsDeleted) {
  if (::geteuid() == 0) GTEST_SKIP() << "root deletes in read-only folders anyway";
  Installed game;
  game.installFiles({"data/pack.bin"}, "data/pack.bin\n");
  ASSERT_EQ(::chmod(game.in("data").c_str(), 0555), 0);

  EXPECT_EQ(game.uninstall(), 0);

  EXPECT_FALSE(exists(game.in("data/pack.bin")));
}

TEST(Uninstaller, TheDataFolderAndTheKeyringsKeyGoWithTheLastLiveInstall) {
  const char* others[] = {
      "Other/Varnok",
      "games/varnok",            // differs from Games/Varnok in case only: another folder on Linux
      "My \"Best\" Games/Varnok",  // a quote in the name, where the record quotes the launcher
  };
  for (const char* other : others) {
    SCOPED_TRACE(other);
    Installed game;
    game.installFiles({"Varnok.exe"}, "Varnok.exe\n");
    const std::string otherLauncher = game.installElsewhere(other);
    const std::string icon = appIconFile(game.paths);
    game.home.write(icon.substr(game.home.path().size() + 1), "png");

    EXPECT_EQ(game.uninstall(), 0);
    EXPECT_TRUE(exists(game.dataDir + "/settings.ini")) << "the other install still uses the settings";
    EXPECT_FALSE(exists(installRecordFile(game.dataDir, game.folder)));
    EXPECT_TRUE(exists(installRecordFile(game.dataDir, game.home.at(other))));
    EXPECT_TRUE(exists(icon));
    EXPECT_EQ(game.secrets.items.count(core::SealedValues::kMasterKeyName), 1u) << "it seals the other's sign-in";
    EXPECT_TRUE(exists(otherLauncher));

    EXPECT_EQ(game.uninstallAs(otherLauncher), 0);
    EXPECT_FALSE(exists(game.dataDir));
    EXPECT_FALSE(exists(icon));
    EXPECT_FALSE(exists(otherLauncher));
    EXPECT_TRUE(game.secrets.items.empty()) << "nothing sealed is left for the key to open";
  }
}

TEST(Uninstaller, AutostartEntryGoesOnlyWhenItStartsThisLauncher) {
  struct Case {
    const char* what;
    std::string target;  // relative to the home
    bool removed;
  } cases[] = {
      {"this launcher", "Games/Varnok/VarnokAutopatcher.exe", true},
      {"another install's launcher", "Other/Varnok/VarnokAutopatcher.exe", false},
      {"a path that only begins like this one", "Games/Varnok/VarnokAutopatcher.exe.2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installed game;
    game.installFiles({"Varnok.exe"}, "Varnok.exe\n");
    const std::string entry = core::autostartFile(game.paths);
    ASSERT_TRUE(base::files::writeFileAtomic(entry, core::autostartEntryText(game.home.at(c.target))));

    EXPECT_EQ(game.uninstall(), 0);
    EXPECT_EQ(exists(entry), !c.removed);
  }
}

TEST(Uninstaller, AFolderTheLauncherDidNotInstallIsLeftAsItIs) {
  struct Case {
    const char* what;
    bool marker, record;
    bool install;
  } cases[] = {
      {"marker and record", true, true, true},
      {"record of this launcher, marker lost", false, true, true},
      {"marker, record lost", true, false, true},
      {"neither: a folder of the player's, such as Downloads", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installed game;
    // Files of the game's names that the player keeps there, and a stray list naming them.
    game.installFiles({"notes.txt", "data/pack.bin"}, "notes.txt\ndata/pack.bin\nkaldor.ini\n");
    if (!c.marker) ::unlink(game.in(".varnok_home").c_str());
    if (!c.record) {
      ASSERT_TRUE(removeInstallRecords(game.dataDir, game.folder, game.launcher));
    }
    const std::string otherInstall = game.installElsewhere("Other/Varnok");

    const int code = game.uninstall();

    ASSERT_FALSE(game.dialogs.boxes.empty());
    if (c.install) {
      EXPECT_EQ(code, 0);
      EXPECT_TRUE(game.dialogs.boxes[0].question);
      EXPECT_FALSE(exists(game.in("kaldor.ini")));
      continue;
    }
    EXPECT_EQ(code, 1);
    ASSERT_EQ(game.dialogs.boxes.size(), 1u) << "not even asked";
    EXPECT_FALSE(game.dialogs.boxes[0].question);
    EXPECT_EQ(game.dialogs.boxes[0].icon, Dialogs::Icon::Information);
    EXPECT_EQ(game.dialogs.boxes[0].text, game.text("un_not_installed"));
    for (const std::string& kept : {game.in("notes.txt"), game.in("data/pack.bin"), game.in("kaldor.ini"),
                                    game.in("unins.ini"), game.launcher, desktopShortcutFile(game.paths),
                                    core::autostartFile(game.paths), game.dataDir + "/settings.ini",
                                    installRecordFile(game.dataDir, game.home.at("Other/Varnok")), otherInstall})
      EXPECT_TRUE(exists(kept)) << kept;
    EXPECT_EQ(game.secrets.items.size(), 1u);
  }
}

}  // namespace
}  // namespace varnok::install
