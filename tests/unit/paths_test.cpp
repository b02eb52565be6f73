#include "base/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/files.h"
#include "fakes/fake_desktop.h"
#include "shell/run_program.h"
#include "support/temp_dir.h"

using varnok::base::paths::Paths;
using varnok::test::TempDir;

TEST(Paths, ExeDirCutsAtTheLastSlash) {
  // Only '/' separates folders; a backslash is an ordinary character. A file directly under the
  // root gives an empty folder, and a name without any slash comes back whole.
  struct Case {
    std::string exePath, exeDir;
  } cases[] = {
      {"/opt/varnok/varnok-launcher", "/opt/varnok"},
      {"/varnok-launcher", ""},
      {"varnok-launcher", "varnok-launcher"},
      {"/opt/back\\slash/x", "/opt/back\\slash"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(varnok::base::paths::exeDirOf(c.exePath), c.exeDir) << c.exePath;
}

TEST(Paths, FoldersFollowTheSessionFolders) {
  TempDir tmp;
  varnok::base::SystemFolders system{"/opt/varnok/varnok-launcher", "/home/ana", tmp.at("data"),
                                         "/home/ana/.config", "/home/ana/Desktop"};
  ASSERT_EQ(::mkdir(tmp.at("data").c_str(), 0755), 0);
  Paths paths(system);
  EXPECT_EQ(paths.exeDir(), "/opt/varnok");
  EXPECT_EQ(paths.dataDir(), tmp.at("data/VarnokLauncher"));
  EXPECT_TRUE(varnok::base::files::folderExists(tmp.at("data/VarnokLauncher")));
  EXPECT_EQ(paths.appDir(), tmp.at("data/VarnokLauncher/app"));
  EXPECT_EQ(paths.settingsFile(), tmp.at("data/VarnokLauncher/settings.ini"));
  EXPECT_EQ(paths.defaultInstallDir(), "/home/ana/Games/Varnok");
  EXPECT_EQ(paths.desktopDir(), "/home/ana/Desktop");
  EXPECT_EQ(paths.programsDir(), tmp.at("data/applications"));
  EXPECT_EQ(paths.autostartDir(), "/home/ana/.config/autostart");
}

TEST(Paths, UnresolvedSessionFoldersFallBackToTheExecutableFolder) {
  TempDir tmp;
  varnok::base::SystemFolders system{tmp.at("varnok-launcher"), "", "", "", ""};
  Paths paths(system);
  EXPECT_EQ(paths.dataDir(), tmp.at(".launcher"));
  EXPECT_TRUE(varnok::base::files::folderExists(tmp.at(".launcher")));
  EXPECT_EQ(paths.defaultInstallDir(), tmp.path());
  EXPECT_EQ(paths.desktopDir(), "");
  EXPECT_EQ(paths.programsDir(), "");
  EXPECT_EQ(paths.autostartDir(), "");
}

// On a fresh account the data home itself is missing: every level is made private, and a data
// folder an older launcher left open to others is closed.
TEST(Paths, DataDirIsPrivateFromTheFirstStart) {
  // The mask 07777 keeps the set-id and sticky bits in the comparison. A missing path gives 0,
  // which matches none of the expected modes.
  auto modeOf = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  TempDir tmp;
  Paths fresh({"/x/launcher", "/home/ana", tmp.at("missing/share"), "", ""});
  EXPECT_EQ(fresh.dataDir(), tmp.at("missing/share/VarnokLauncher"));
  for (const char* level : {"missing", "missing/share", "missing/share/VarnokLauncher"})
    EXPECT_EQ(modeOf(tmp.at(level)), 0700u) << level;

  ASSERT_EQ(::mkdir(tmp.at("open").c_str(), 0755), 0);
  // mkdir applies the umask, which commonly drops the group's write bit; the chmod after it sets
  // 0775 exactly.
  ASSERT_EQ(::mkdir(tmp.at("open/VarnokLauncher").c_str(), 0755), 0);
  ::chmod(tmp.at("open/VarnokLauncher").c_str(), 0775);
  Paths older({"/x/launcher", "/home/ana", tmp.at("open"), "", ""});
  // Called for its effect: it tightens the folder that is already there.
  older.dataDir();
  EXPECT_EQ(modeOf(tmp.at("open/VarnokLauncher")), 0700u);
  EXPECT_EQ(modeOf(tmp.at("open")), 0755u);  // the data home that was there is the user's own
}

TEST(Paths, IsInstallDirCountsOnlyTheKnownFiles) {
  // One known file is enough. It must be a file and not a folder of that name, and upper and lower
  // case matter, so "varnok.exe" does not count.
  struct Case {
    const char* what;
    std::vector<std::string> files, folders;
    bool install;
  } cases[] = {
      {"empty folder", {}, {}, false},
      {"only the uninstall information", {"unins.ini"}, {}, true},
      {"only the client", {"Varnok.exe"}, {}, true},
      {"only the marker", {".varnok_home"}, {}, true},
      {"only the version file", {"kaldor.ini"}, {}, true},
      {"a folder named like the client", {}, {"Varnok.exe", ".varnok_home"}, false},
      {"unrelated files", {"varnok.exe", "settings.ini", "UserData/kaldor.cfg"}, {"UserData"}, false},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    // Folders come first: writing UserData/kaldor.cfg creates its parent, and a mkdir after that
    // would fail.
    for (const auto& f : c.folders) ASSERT_EQ(::mkdir(tmp.at(f).c_str(), 0755), 0);
    for (const auto& f : c.files) tmp.write(f, "x");
    EXPECT_EQ(varnok::base::paths::isInstallDir(tmp.path()), c.install) << c.what;
  }
  EXPECT_FALSE(varnok::base::paths::isInstallDir("/nonexistent/varnok"));
}

TEST(Paths, FreeSpaceAsksTheDeepestExistingAncestor) {
  // -1 means that no existing folder was found to ask, which keeps it apart from 0, a full disk.
  EXPECT_EQ(varnok::base::paths::freeSpace(""), -1);
  EXPECT_EQ(varnok::base::paths::freeSpace("no-such-relative-folder"), -1);
  // /proc reports no free space while "/" does: a walk that stopped short of the deepest
  // existing ancestor, or went past it, would not give 0.
  EXPECT_EQ(varnok::base::paths::freeSpace("/proc/no-such/Games/Varnok"), 0);

  TempDir tmp;
  struct statvfs st {};
  ASSERT_EQ(::statvfs(tmp.path().c_str(), &st), 0);
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000000 blocks of
  // 4096 bytes make 4096000000 bytes free.
  auto expected = static_cast<std::int64_t>(st.f_bavail * st.f_frsize);
  // Other programs write to the same disk meanwhile: allow some drift.
  constexpr std::int64_t kDrift = 256ll << 20;
  // All three must end at the same file system: the folder itself, a path below it that does not
  // exist, and that path with a trailing slash.
  for (const std::string& path : {tmp.path(), tmp.at("Games/Varnok"), tmp.at("Games/Varnok/")}) {
    auto free = varnok::base::paths::freeSpace(path);
    EXPECT_GT(free, 0) << path;
    EXPECT_LT(std::llabs(free - expected), kDrift) << path;
  }
  // Here the deepest existing ancestor is a regular file rather than a folder, and the walk has to
  // cope with that too.
  std::string file = tmp.write("file", "x");
  EXPECT_LT(std::llabs(varnok::base::paths::freeSpace(file + "/below/a/file") - expected), kDrift);
}

TEST(RunProgram, UrlsAndDocumentsOpenWithTheDefaultHandlerExecutablesStart) {
  TempDir tmp;
  // The spaces in both names would show up in the recorded spawn if the path were split anywhere.
  std::string script = tmp.write("bin dir/start game", "#!/bin/sh\n");
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  std::string document = tmp.write("docs/read me #1.txt", "hello");

  varnok::test::FakeDesktop desktop;
  EXPECT_TRUE(varnok::shell::runProgram(desktop, "https://varnok.example/news", {"ignored"}));
  EXPECT_TRUE(varnok::shell::runProgram(desktop, "mailto:help@varnok.example", {}));
  EXPECT_TRUE(varnok::shell::runProgram(desktop, document, {}));
  EXPECT_TRUE(varnok::shell::runProgram(desktop, tmp.at("docs"), {}));
  // Local paths become file URIs with reserved characters escaped: a space turns into %20 and '#'
  // into %23, as a bare '#' would start a fragment. A folder is opened like a document, although
  // folders normally carry execute bits too.
  EXPECT_EQ(desktop.openedUris,
            (std::vector<std::string>{"https://varnok.example/news", "mailto:help@varnok.example",
                                      "file://" + tmp.path() + "/docs/read%20me%20%231.txt",
                                      "file://" + tmp.path() + "/docs"}));
  EXPECT_TRUE(desktop.spawns.empty());

  // Arguments arrive as separate elements without a shell in between, so "a b; rm -rf ~" stays one
  // literal argument.
  EXPECT_TRUE(varnok::shell::runProgram(desktop, script, {"-ignoreinstances", "a b; rm -rf ~"}));
  ASSERT_EQ(desktop.spawns.size(), 1u);
  EXPECT_EQ(desktop.spawns[0].executable, script);
  EXPECT_EQ(desktop.spawns[0].args, (std::vector<std::string>{"-ignoreinstances", "a b; rm -rf ~"}));
  EXPECT_EQ(desktop.spawns[0].workingDir, tmp.at("bin dir"));
}

TEST(RunProgram, FailuresAreReported) {
  TempDir tmp;
  std::string script = tmp.write("start", "#!/bin/sh\n");
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  varnok::test::FakeDesktop desktop;
  desktop.openResult = false;
  desktop.spawnResult = -1;
  EXPECT_FALSE(varnok::shell::runProgram(desktop, "https://varnok.example/", {}));
  EXPECT_FALSE(varnok::shell::runProgram(desktop, script, {}));
  EXPECT_FALSE(varnok::shell::runProgram(desktop, "", {}));
  EXPECT_FALSE(varnok::shell::runProgram(desktop, tmp.at("missing.txt"), {}));
  // The single entry is the web address, recorded even though opening it failed.
  EXPECT_EQ(desktop.openedUris.size(), 1u);  // the missing file never reached the desktop
}

TEST(RunProgram, OnlyASchemeBeforeTheFirstColonMakesAUrl) {
  // A scheme starts with a letter and goes on with letters, digits, '+', '-' or '.'. A single
  // letter such as "C:" is taken for a drive, and a slash or space before the colon rules a scheme
  // out.
  struct Case {
    const char* text;
    bool url;
  } cases[] = {
      {"https://varnok.example/", true}, {"steam://run/1", true}, {"x-scheme+1.a:b", true},
      {"/opt/a:b/launcher", false},     {"C:/Games", false},      {"1http://x", false},
      {"no colon", false},              {"a b:c", false},         {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(varnok::shell::hasUrlScheme(c.text), c.url) << c.text;
}
