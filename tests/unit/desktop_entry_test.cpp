#include "core/desktop_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/paths.h"
#include "core/autostart.h"
#include "support/temp_dir.h"

using varnok::test::TempDir;

namespace {

std::string execLineOf(const std::string& text) {
  auto at = text.find("\nExec=");
  if (at == std::string::npos) return "<none>";
  at += 6;
  return text.substr(at, text.find('\n', at) - at);
}

// A file that can't be read gives "<missing>", which keeps it apart from an empty one.
std::string readText(const std::string& path) { return varnok::base::files::readFile(path).value_or("<missing>"); }

}  // namespace

TEST(DesktopEntry, ExecQuotesReservedCharactersAndEscapesTwice) {
  // Inside quotes '"', '`', '$' and '\' get a backslash, '%' is doubled, and then every
  // backslash of the value is doubled once more by the string escape of the file format.
  struct Case {
    std::string argument, written;
  } cases[] = {
      {"/opt/varnok/launcher", "/opt/varnok/launcher"},
      {"-tray", "-tray"},
      {"--hero=Ana", "--hero=Ana"},
      {"/home/ana/My Games/launcher", "\"/home/ana/My Games/launcher\""},
      {"/x/say \"hi\"", "\"/x/say \\\\\"hi\\\\\"\""},
      {"/x/$HOME", "\"/x/\\\\$HOME\""},
      {"/x/`id`", "\"/x/\\\\`id\\\\`\""},
      {"/x/back\\slash", "\"/x/back\\\\\\\\slash\""},
      {"/x/100%", "/x/100%%"},
      {"/x/100% sure", "\"/x/100%% sure\""},
      {"it's", "\"it's\""},
      {"a;b|c&d", "\"a;b|c&d\""},
      {"", "\"\""},
      {"/x/Ünïcødé", "/x/Ünïcødé"},
  };
  for (const auto& c : cases) {
    varnok::core::DesktopEntry entry;
    entry.name = "Varnok";
    entry.exec = {"/bin/true", c.argument};
    EXPECT_EQ(execLineOf(varnok::core::renderDesktopEntry(entry)), "/bin/true " + c.written) << c.argument;
  }
}

TEST(DesktopEntry, ShortcutTextAndItsTargetReadBack) {
  TempDir tmp;
  std::string target = tmp.path() + "/My \"Games\" $1 100%/back\\slash/VarnokAutopatcher.exe";
  std::string link = tmp.at("Desktop/Varnok.desktop");
  ASSERT_TRUE(varnok::core::createShortcut(target, link, {"-simple"}, "Play Varnok", target));

  std::string folder = tmp.path() + "/My \"Games\" $1 100%/back\\\\slash";
  EXPECT_EQ(readText(link),
            "[Desktop Entry]\nVersion=1.0\nType=Application\nName=Varnok\nComment=Play Varnok\n"
            "Exec=\"" + tmp.path() + "/My \\\\\"Games\\\\\" \\\\$1 100%%/back\\\\\\\\slash/VarnokAutopatcher.exe\" -simple\n"
            "Path=" + folder + "\nIcon=" + folder + "/VarnokAutopatcher.exe\nTerminal=false\nCategories=Game;\n");
  struct stat st {};
  ASSERT_EQ(::stat(link.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(varnok::core::shortcutTarget(link), target);

  // No description, icon or arguments: those keys are left out.
  ASSERT_TRUE(varnok::core::createShortcut("/opt/varnok/launcher", link, {}, "", ""));
  EXPECT_EQ(readText(link),
            "[Desktop Entry]\nVersion=1.0\nType=Application\nName=Varnok\nExec=/opt/varnok/launcher\n"
            "Path=/opt/varnok\nTerminal=false\nCategories=Game;\n");
  EXPECT_EQ(varnok::core::shortcutTarget(link), "/opt/varnok/launcher");
  EXPECT_EQ(varnok::core::shortcutTarget(tmp.at("none.desktop")), "");
}

TEST(DesktopEntry, ValuesThatWouldBreakTheFileAreRefused) {
  TempDir tmp;
  std::string link = tmp.write("Varnok.desktop", "previous");
  struct Case {
    std::string target, linkName, arg, description, icon;
  } cases[] = {
      {"/opt/varnok\n[Desktop Entry]\nExec=/bin/evil", "Varnok", "", "", ""},
      {"/opt/varnok/launcher", "Varnok", "-x\nExec=/bin/evil", "", ""},
      {"/opt/varnok/launcher", "Varnok", "", "Play\rVarnok", ""},
      {"/opt/varnok/launcher", "Varnok", "", "", "icon\ttab"},
      {"/opt/varnok/launcher", "Varnok", "", "bad \xC3\x28 utf-8", ""},
      {"/opt/varnok/launcher", "Varnok", "", "", "\xED\xA0\x80"},  // a UTF-16 surrogate
      {"", "Varnok", "", "", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args;
    if (!c.arg.empty()) args.push_back(c.arg);
    EXPECT_FALSE(varnok::core::createShortcut(c.target, link, args, c.description, c.icon)) << c.target << c.arg;
  }
  EXPECT_FALSE(varnok::core::createShortcut("/opt/varnok/launcher", tmp.at("Var\nnok.desktop"), {}, "", ""));
  tmp.write("file", "x");
  EXPECT_FALSE(varnok::core::createShortcut("/opt/varnok/launcher", tmp.at("file/Varnok.desktop"), {}, "", ""));
  EXPECT_EQ(readText(link), "previous");
}

TEST(DesktopEntry, WrittenEntriesPassTheValidator) {
  if (::access("/usr/bin/desktop-file-validate", X_OK) != 0) GTEST_SKIP() << "desktop-file-validate is not installed";
  TempDir tmp;
  std::string target = tmp.path() + "/My \"Games\" $1 100%/back\\slash/it's `here`/VarnokAutopatcher.exe";
  std::string link = tmp.at("Varnok.desktop");
  ASSERT_TRUE(varnok::core::createShortcut(target, link, {"--hero=Ana Maria", "50%"}, "Play Varnok", target));
  std::string autostart = tmp.at("VarnokLauncher.desktop");
  ASSERT_TRUE(varnok::base::files::writeFileAtomic(autostart, varnok::core::autostartEntryText(target)));
  for (const auto& file : {link, autostart}) {
    std::string report = tmp.at("report.txt");
    int rc = std::system(("/usr/bin/desktop-file-validate '" + file + "' > '" + report + "' 2>&1").c_str());
    EXPECT_EQ(rc, 0) << readText(report);
    EXPECT_EQ(readText(report), "") << file;
  }
}

TEST(Autostart, EntryIsWrittenExactlyAndRemoved) {
  TempDir tmp;
  varnok::base::paths::Paths paths({"/opt/my games/varnok-launcher", "/home/ana", "", tmp.at("config"), ""});
  std::string file = tmp.at("config/autostart/VarnokLauncher.desktop");
  ASSERT_EQ(varnok::core::autostartFile(paths), file);

  ASSERT_TRUE(varnok::core::applyAutostart(paths, true));
  EXPECT_EQ(readText(file),
            "[Desktop Entry]\nVersion=1.0\nType=Application\nName=Varnok Launcher\n"
            "Exec=\"/opt/my games/varnok-launcher\" -tray\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(varnok::core::shortcutTarget(file), "/opt/my games/varnok-launcher");
  // Even a path without reserved characters is quoted.
  EXPECT_EQ(execLineOf(varnok::core::autostartEntryText("/opt/varnok/launcher")), "\"/opt/varnok/launcher\" -tray");

  ASSERT_TRUE(varnok::core::applyAutostart(paths, false));
  EXPECT_FALSE(varnok::base::files::fileExists(file));
  EXPECT_TRUE(varnok::core::applyAutostart(paths, false));  // already gone

  varnok::base::paths::Paths unknown({"/opt/varnok/launcher", "", "", "", ""});
  EXPECT_FALSE(varnok::core::applyAutostart(unknown, true));
  EXPECT_TRUE(varnok::core::applyAutostart(unknown, false));
  varnok::base::paths::Paths badPath({"/opt/var\nnok/launcher", "", "", tmp.at("config"), ""});
  EXPECT_FALSE(varnok::core::applyAutostart(badPath, true));
}
