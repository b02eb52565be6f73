// The game settings editor on the real Linux layer: the display modes from the X server's
// XRandR (Xvfb's one screen of 1280 × 1024 at depth 24), and the game's classic tool started
// through the clients' runner in its own folder.
#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/product.h"
#include "clients/clients_module.h"
#include "fakes/module_harness.h"
#include "gameconfig/gameconfig_module.h"
#include "main_context_pump.h"
#include "platform/linux/proc_processes.h"
#include "platform/linux/xrandr_display_modes.h"
#include "support/temp_dir.h"
// RandR's mode flags (constants only).
#include <X11/extensions/randr.h>

namespace varnok {
namespace {

using nlohmann::json;
using platform::DisplayMode;
using platform::linux_layer::refreshHzOf;
using platform::linux_layer::XrandrDisplayModes;

// Compares all four fields, so modes that differ only in refresh rate are different.
bool sameMode(const DisplayMode& a, const DisplayMode& b) {
  return a.width == b.width && a.height == b.height && a.bitsPerPixel == b.bitsPerPixel && a.refreshHz == b.refreshHz;
}

TEST(XrandrDisplayModes, ThePrimaryOutputsModesAndTheCurrentOne) {
  if (!::getenv("DISPLAY")) GTEST_SKIP() << "needs the test display";
  XrandrDisplayModes displays;
  const DisplayMode desktop = displays.desktop();
  EXPECT_EQ(desktop.width, 1280);
  EXPECT_EQ(desktop.height, 1024);
  EXPECT_EQ(desktop.bitsPerPixel, 32) << "depth 24 counts as 32 bits per pixel";
  const auto modes = displays.modes();
  // The refresh rate is not fixed here; the desktop mode just has to appear in the list with all
  // its fields equal.
  EXPECT_TRUE(std::any_of(modes.begin(), modes.end(), [&](const DisplayMode& m) { return sameMode(m, desktop); }));
}

TEST(XrandrDisplayModes, TheRateOfAModeIsItsVerticalRate) {
  // Standard modelines: the rate a monitor's menu shows for each. (The test display cannot be
  // given an interlaced mode: Xvfb takes no new modes.)
  const struct {
    const char* mode;
    std::uint64_t dotClock;
    unsigned hTotal, vTotal;
    std::uint64_t flags;
    int hz;
  } cases[] = {
      {"1920x1080p60", 148500000, 2200, 1125, 0, 60},
      {"1920x1080i60", 74250000, 2200, 1125, RR_Interlace, 60},
      {"1920x1080i50", 74250000, 2640, 1125, RR_Interlace, 50},
      {"720x480i60", 13500000, 858, 525, RR_Interlace | RR_HSyncNegative, 60},
      {"320x200 double-scanned", 12590000, 400, 225, RR_DoubleScan, 70},
      {"1280x1024p60", 108000000, 1688, 1066, 0, 60},
      {"no totals", 108000000, 0, 0, 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(refreshHzOf(c.dotClock, c.hTotal, c.vTotal, c.flags), c.hz) << c.mode;
}

TEST(XrandrDisplayModes, WithoutADisplayThereIsNothingToOffer) {
  const char* display = ::getenv("DISPLAY");
  // The text is copied because the pointer from getenv may not outlive the unsetenv.
  const std::optional<std::string> saved = display ? std::optional<std::string>(display) : std::nullopt;
  ::unsetenv("DISPLAY");
  XrandrDisplayModes displays;
  EXPECT_TRUE(displays.modes().empty());
  const DisplayMode desktop = displays.desktop();
  EXPECT_EQ(desktop.width, 0);
  EXPECT_EQ(desktop.height, 0);
  // Later tests in this process need the display again. The checks above are EXPECTs, so a failure
  // does not return before this line.
  if (saved) ::setenv("DISPLAY", saved->c_str(), 1);
}

// The clients module and the settings editor as App joins them, on the real process table.
class ClassicToolTest : public ::testing::Test, protected test::ModuleHarness {
 protected:
  ClassicToolTest() {
    settings.change([&](core::Settings& s) {
      s.gamePath = game.path();
      s.wineCommand = fakeWine;
      s.winePrefix = data.at("prefix");
    });
    game.write(base::product::kClientExe, "\x7f" "ELF stand-in");
    // Stands in for Wine: tells which program it was asked to run, and where.
    ::chmod(fakeWine.c_str(), 0755);
  }

  void start() {
    core::PatchControl patch;
    clients::ClientsServices clientServices{registry, settings, page, flags, patch, processes};
    clientsModule = std::make_unique<clients::ClientsModule>(std::move(clientServices));
    gameconfig::GameConfigServices services{registry, settings, page};
    services.runningClients = [this] { return clientsModule->tracker().countClientsNow(); };
    services.lastKnownClients = [this] { return clientsModule->tracker().knownClientCount(); };
    services.startProgram = [this](const std::string& program, const std::string& folder) {
      return clientsModule->startProgram(program, folder);
    };
    configModule = std::make_unique<gameconfig::GameConfigModule>(std::move(services));
    bridge.dispatch(R"({"cmd":"gameConfigClassic"})");
  }

  test::TempDir game;
  test::TempDir tools;
  const std::string fakeWine =
      tools.write("fake-wine", "#!/bin/sh\necho \"wine $1 in $(pwd) prefix $WINEPREFIX\" > \"$(dirname \"$1\")/ran.txt\"\n");
  core::LauncherFlags flags;
  platform::linux_layer::ProcProcesses processes;
  std::unique_ptr<clients::ClientsModule> clientsModule;
  // Declared after clientsModule and so destroyed before it, because its callbacks use that
  // module.
  std::unique_ptr<gameconfig::GameConfigModule> configModule;
};

TEST_F(ClassicToolTest, ALinuxProgramStartsDirectlyInItsOwnFolder) {
  // The script writes to a relative path, so ran.txt appears in UserData only if that is the
  // working folder.
  const std::string tool = game.write(base::product::kGameConfigTool, "#!/bin/sh\necho \"direct in $(pwd)\" > ran.txt\n");
  ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);
  start();
  const std::string ran = game.at("UserData/ran.txt");
  // The shell creates the file before echo fills it; waiting for the newline avoids reading it
  // empty.
  ASSERT_TRUE(test::pumpUntil([&] { return base::files::readFile(ran).value_or("").find('\n') != std::string::npos; }));
  EXPECT_EQ(base::files::readFile(ran), "direct in " + game.at("UserData") + "\n");
  EXPECT_TRUE(takeCalls().empty()) << "a start sends the page nothing";
}

TEST_F(ClassicToolTest, AWindowsProgramStartsThroughWine) {
  // MZ opens a Windows executable. The file is not made executable here, as Wine only gets its
  // path.
  const std::string tool = game.write(base::product::kGameConfigTool, "MZ\x90");
  start();
  const std::string ran = game.at("UserData/ran.txt");
  ASSERT_TRUE(test::pumpUntil([&] { return base::files::readFile(ran).value_or("").find('\n') != std::string::npos; }));
  EXPECT_EQ(base::files::readFile(ran), "wine " + tool + " in " + game.at("UserData") + " prefix " + data.at("prefix") + "\n");
  // The fake Wine never creates the prefix, so the folder has to be there without its help.
  EXPECT_TRUE(base::files::folderExists(data.at("prefix")));
}

TEST_F(ClassicToolTest, AToolThatCannotStartIsReported) {
  game.write(base::product::kGameConfigTool, "MZ\x90");
  settings.change([&](core::Settings& s) { s.wineCommand = tools.at("no-such-wine"); });
  start();
  const auto calls = takeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].value, (json{{"op", "classic"}, {"ok", false}}));
}

}  // namespace
}  // namespace varnok
