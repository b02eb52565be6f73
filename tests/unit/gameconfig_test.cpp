// The game's settings file and its editor: value readings by type, the line model that keeps
// every byte, the checks of the page's values, the atomic write with its backup (and a save
// killed at any moment), the display-mode list, and the three page commands end to end.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/product.h"
#include "base/unique_fd.h"
#include "fakes/fake_display_modes.h"
#include "fakes/module_harness.h"
#include "gameconfig/config_file.h"
#include "gameconfig/config_keys.h"
#include "gameconfig/config_read.h"
#include "gameconfig/config_values.h"
#include "gameconfig/config_write.h"
#include "gameconfig/display_list.h"
#include "gameconfig/gameconfig_module.h"
#include "gameconfig/system_error_text.h"
#include "support/temp_dir.h"

namespace varnok::gameconfig {
namespace {

using nlohmann::json;
using base::files::fileExists;
using base::files::readFile;

// Appended lines put a run of tabs between key and value whose length depends on the key, so the
// expected texts spell it out by count.
std::string tabs(int n) { return std::string(static_cast<std::size_t>(n), '\t'); }

// A byte wraps as a signed one: 300 - 256 = 44 and 200 - 256 = -56, while an integer stops at the
// ends of its 32-bit range. A volume with a dot is read as a decimal number. Without one it is an
// old level, and the expected values fit 10^((level - 5) / 5): 3 gives 10^-0.4 = 0.398, 5 gives 1,
// with 0 as silence.
TEST(GameConfigValues, ValueTextsReadByTheirType) {
  struct Case {
    ValueType type;
    const char* text;
    double expected;
  } cases[] = {
      {ValueType::Integer, "1920", 1920},
      {ValueType::Integer, "-12abc", -12},
      {ValueType::Integer, "", 0},
      {ValueType::Integer, "x1", 0},
      {ValueType::Integer, "99999999999", 2147483647},
      {ValueType::Integer, "-99999999999", -2147483648.0},
      {ValueType::Byte, "300", 44},
      {ValueType::Byte, "200", -56},
      {ValueType::NonzeroFlag, "7", 1},
      {ValueType::NonzeroFlag, "0", 0},
      {ValueType::OneFlag, "2", 0},
      {ValueType::OneFlag, "1", 1},
      {ValueType::Volume, "3", static_cast<float>(0.39810717)},
      {ValueType::Volume, "5", 1},
      {ValueType::Volume, "4", static_cast<float>(0.63095734)},
      {ValueType::Volume, "0", 0},
      {ValueType::Volume, "0.4", static_cast<float>(0.4)},
      {ValueType::Volume, "+.25x", 0.25},
      {ValueType::Volume, "-1.5e-1", static_cast<float>(-0.15)},
      {ValueType::Volume, "2.5e", 2.5},
      {ValueType::Volume, "abc.", 0},
      {ValueType::Volume, "0x1.8", 0},  // no hexadecimal, as the game reads it
      {ValueType::Volume, "inf.", 0},
  };
  // The comparison allows a few units in the last place of a double, far less than the gap between
  // 0.4 and its nearest float. That is why the table casts its volumes to float.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(readValue(c.type, c.text), c.expected) << c.text;
}

TEST(GameConfigValues, TheKeySectionEndsAtTheFirstBlankLineAndTheLastOccurrenceWins) {
  const std::string text =
      "width 1920 ignored\r\n"
      "WIDTH\t1600\n"
      "HEIGHT\n"
      "voice_volume 300\n"
      "GAMMA 1\0 4\n"  // read up to its NUL
      " \t\n"
      "BPP 16\n";
  const ConfigValues values = valuesFromText(std::string(text.data(), text.size()));
  // Both spellings count as the same key, and the later line, separated by a tab, replaces the
  // 1920 read before it.
  EXPECT_EQ(values[keyIndex("WIDTH")], 1600);
  EXPECT_EQ(values[keyIndex("HEIGHT")], 0) << "a key without a value reads as an empty text";
  // Read as a signed byte, so 300 becomes 300 - 256 = 44.
  EXPECT_EQ(values[keyIndex("VOICE_VOLUME")], 44);
  EXPECT_EQ(values[keyIndex("GAMMA")], 1);
  EXPECT_EQ(values[keyIndex("BPP")], 32) << "after the blank line nothing is read";
  EXPECT_EQ(values[keyIndex("SHADOW_TARGET_LEVEL")], 3) << "a missing key takes the default";
}

TEST(GameConfigFile, ChangesTouchOnlyTheirValuesAndNewLinesFollowTheKeySection) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::string current;
    std::vector<ValueChange> changes;
    std::string expected;
  } cases[] = {
      {"in place, every line of the key, any case, what follows kept",
       "width  1024  ; old\r\nHEIGHT 768\r\nWIDTH 800\r\n", {{"WIDTH", "WIDTH" + tabs(6), "1920"}},
       "width  1920  ; old\r\nHEIGHT 768\r\nWIDTH 1920\r\n"},
      {"a key without a value gets a tab and the value", "HEIGHT   \nBPP 32\n", {{"HEIGHT", "HEIGHT" + tabs(6), "1080"}},
       "HEIGHT\t1080\nBPP 32\n"},
      {"appended after the key section, with the file's LF", "WIDTH 800\n\nGAMMA 1\n",
       {{"GAMMA", "GAMMA" + tabs(6), "2"}, {"BPP", "BPP" + tabs(6), "16"}},
       "WIDTH 800\nGAMMA" + tabs(6) + "2\nBPP" + tabs(6) + "16\n\nGAMMA 1\n"},
      {"a last line without an ending gets one first (CRLF without any ending)", "WIDTH 800",
       {{"HEIGHT", "HEIGHT" + tabs(6), "600"}}, "WIDTH 800\r\nHEIGHT" + tabs(6) + "600\r\n"},
      {"an empty key section: new lines at the top", "\nWIDTH 1\n", {{"WIDTH", "WIDTH" + tabs(6), "900"}},
       "WIDTH" + tabs(6) + "900\n\nWIDTH 1\n"},
      {"the bytes after a NUL stay", "WIDTH 800\0 1024\n"s, {{"WIDTH", "WIDTH" + tabs(6), "900"}},
       "WIDTH 900\0 1024\n"s},
      {"and after a NUL right behind a key", "WIDTH\0 800 old\r\n"s, {{"WIDTH", "WIDTH" + tabs(6), "1024"}},
       "WIDTH\t1024\0 800 old\r\n"s},
      {"mixed endings stay as they are", "A 1\nB 2\r\nC 3", {{"B", "B\t", "5"}}, "A 1\nB 5\r\nC 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(composeConfig(c.current, c.changes), c.expected) << c.what;
}

TEST(GameConfigValues, TheChecksNameTheFirstFaultInTableOrder) {
  // Unknown keys are looked for before any value is checked, so a bad GAMMA beside zz reports zz.
  // Among known keys the table's order decides: WIDTH is named before HEIGHT, although the JSON
  // object keeps its keys sorted and holds HEIGHT first. An empty error means the values are
  // accepted.
  struct Case {
    json values;
    const char* error;
  } cases[] = {
      {{{"WIDTH", 1920.5}}, "WIDTH is not a whole number"},
      {{{"BPP", 24}}, "BPP must be 16 or 32"},
      {{{"width", 1920}}, "unknown key width"},
      {{{"GAMMA", "2"}}, "GAMMA is not a number"},
      {{{"GAMMA", true}}, "GAMMA is not a number"},
      {{{"WIDTH", 799}}, "WIDTH is out of range"},
      {{{"MUSIC_VOLUME", 1.01}}, "MUSIC_VOLUME is out of range"},
      {{{"VOICE_VOLUME", 2.5}}, "VOICE_VOLUME is not a whole number"},
      {{{"HEIGHT", 1}, {"WIDTH", 1}}, "WIDTH is out of range"},
      {{{"GAMMA", "x"}, {"zz", 1}}, "unknown key zz"},
      {{{"MUSIC_VOLUME", 0.25}, {"BPP", 16}, {"FREQUENCY", 0}}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(checkValues(c.values).error, c.error) << c.values.dump();

  // The JSON object holds MUSIC_VOLUME first, but the changes come out in table order, which is
  // also the order in which new lines would be appended.
  const CheckedValues good = checkValues({{"MUSIC_VOLUME", 0.4}, {"WIDTH", 1920}});
  ASSERT_EQ(good.changes.size(), 2u);
  EXPECT_EQ(good.changes[0].key, "WIDTH");
  EXPECT_EQ(good.changes[0].value, "1920");
  // The prefix is the key with its own number of tabs, four here against six for WIDTH; it goes
  // unused when the file already has the key.
  EXPECT_EQ(good.changes[1].appendPrefix, "MUSIC_VOLUME" + tabs(4));
  EXPECT_EQ(good.changes[1].value, "0.400");
}

TEST(GameConfigValues, VolumesAreWrittenWithThreeDecimals) {
  EXPECT_EQ(formatValue(ValueType::Volume, 0.4), "0.400");
  EXPECT_EQ(formatValue(ValueType::Volume, 1), "1.000");
  EXPECT_EQ(formatValue(ValueType::Volume, 0.0005), "0.001");
  // 0.0625 is exact in binary, so this is a true tie between 0.062 and 0.063. It has to go up,
  // where printf's usual rounding to even would give 0.062.
  EXPECT_EQ(formatValue(ValueType::Volume, 0.0625), "0.063");
  EXPECT_EQ(formatValue(ValueType::Integer, 1920), "1920");
}

TEST(GameConfigValues, ANewFileTakesTheDesktopInAWindow) {
  // A refresh rate the game does not take becomes 0 and the size stays, as with 2000. A size it
  // does not take drops the rate as well: 640x480 at 60 ends as 1024x768 with 0, because that rate
  // belonged to the other size.
  struct Case {
    platform::DisplayMode desktop;
    double width, height, frequency;
  } cases[] = {
      {{1920, 1080, 32, 60}, 1920, 1080, 60},
      {{2560, 1440, 32, 2000}, 2560, 1440, 0},
      {{640, 480, 32, 60}, 1024, 768, 0},  // a size the game does not take: the table's
      {{0, 0, 0, 0}, 1024, 768, 0},
  };
  for (const Case& c : cases) {
    const ConfigValues values = desktopDefaults(c.desktop);
    EXPECT_EQ(values[keyIndex("WIDTH")], c.width);
    EXPECT_EQ(values[keyIndex("HEIGHT")], c.height);
    EXPECT_EQ(values[keyIndex("FREQUENCY")], c.frequency);
    // The window is a choice for new files: a file that exists but lacks the key reads as 0, which
    // the load test further down relies on.
    EXPECT_EQ(values[keyIndex("WINDOWED")], 1);
    EXPECT_EQ(values[keyIndex("GAMMA")], 3);
  }
}

TEST(GameConfigValues, AComposedTextMustHoldEveryChange) {
  // The second change has an empty prefix because the check looks at keys and values, not at how a
  // line was laid out.
  const std::vector<ValueChange> changes{{"WIDTH", "WIDTH" + tabs(6), "1920"}, {"MUSIC_VOLUME", "", "0.400"}};
  // Values are compared after reading, not as texts, so 0.4 satisfies a change written as 0.400
  // and the key may be in lower case.
  EXPECT_TRUE(readsBackAsSaved("WIDTH 1920\nmusic_volume 0.4\n", changes));
  EXPECT_FALSE(readsBackAsSaved("WIDTH 1920\n\nMUSIC_VOLUME 0.400\n", changes)) << "outside the key section";
  EXPECT_FALSE(readsBackAsSaved("WIDTH 1921\nMUSIC_VOLUME 0.400\n", changes));
}

TEST(GameConfigDisplay, ModesAreGroupedBySizeLargestFirst) {
  // Modes that are not 32 bits deep or are smaller than 800x600 are dropped, so 2560x1440, offered
  // here at 24 bits alone, disappears. Repeated rates are merged and sorted downwards. Rates 0 and
  // 1 are left out of the list but keep their size, which is how 1920x1200 and 800x600 end up with
  // an empty one. Equal widths are ordered by height.
  const std::vector<platform::DisplayMode> modes{
      {1280, 1024, 32, 60}, {1920, 1080, 32, 60}, {1920, 1080, 32, 144}, {1920, 1080, 32, 60},
      {1920, 1200, 32, 1},  {1920, 1080, 16, 75}, {2560, 1440, 24, 60},  {800, 599, 32, 60},
      {799, 600, 32, 60},   {800, 600, 32, 0},    {1280, 720, 32, 50},   {1280, 1024, 32, 75},
  };
  EXPECT_EQ(modesJson(groupDisplayModes(modes)), json::parse(R"([
      {"w": 1920, "h": 1200, "hz": []},
      {"w": 1920, "h": 1080, "hz": [144, 60]},
      {"w": 1280, "h": 1024, "hz": [75, 60]},
      {"w": 1280, "h": 720, "hz": [50]},
      {"w": 800, "h": 600, "hz": []}])"));
  // A desktop rate of 1 is reported as 0, in line with the mode list, which leaves such a rate
  // out.
  EXPECT_EQ(desktopJson({1920, 1080, 32, 1}), (json{{"w", 1920}, {"h", 1080}, {"hz", 0}}));
  EXPECT_EQ(desktopJson({1920, 1080, 32, 144}), (json{{"w", 1920}, {"h", 1080}, {"hz", 144}}));
}

TEST(GameConfigErrors, SystemErrorTexts) {
  EXPECT_EQ(systemErrorText(0), "");
  // The number and the words are those of Linux and its C library in English.
  EXPECT_EQ(systemErrorText(EFBIG), "system error 27: File too large");
  EXPECT_EQ(systemErrorText(EIO), "system error 5: Input/output error");
}

// The user may not write `path`: no write permission or, for root (who writes anyway), the
// immutable flag. Undone when it goes.
class Unwritable {
 public:
  // Root passes over permission bits, so taking away write permission would prove nothing there,
  // and the immutable flag is used instead. Not every file system has that flag, so a test must
  // ask made() before it relies on the file being refused.
  explicit Unwritable(std::string path) : path_(std::move(path)) {
    if (::geteuid() != 0) {
      made_ = ::chmod(path_.c_str(), 0444) == 0;
      return;
    }
    base::UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    int flags = 0;
    // The flags are read first and written back with one bit added, since the call sets the whole
    // word and would otherwise clear the others.
    if (fd.valid() && ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      made_ = immutable_ = ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) == 0;
    }
  }
  // An immutable file cannot be unlinked, so the flag has to go before the temporary folder is
  // removed. An object local to the test body is destroyed before the fixture's folder, which
  // gives that order.
  ~Unwritable() {
    if (!immutable_) return;
    // Opened for reading because an immutable file cannot be opened for writing; the flag calls
    // work on such a descriptor.
    base::UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    int flags = 0;
    if (fd.valid() && ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags);
    }
  }
  bool made() const { return made_; }

 private:
  std::string path_;
  bool made_ = false;
  bool immutable_ = false;
};

class ConfigWriteTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  // Built from dir, so it must stay declared after it.
  std::string target = dir.at("UserData/kaldor.cfg");
};

TEST_F(ConfigWriteTest, ReplacesTheFileKeepingTheOldOneAsBackup) {
  dir.write("UserData/kaldor.cfg", "old");
  ::chmod(target.c_str(), 0640);
  ASSERT_EQ(writeConfigAtomic(target, "new").outcome, WriteOutcome::Written);
  EXPECT_EQ(readFile(target), "new");
  EXPECT_EQ(readFile(target + ".bak"), "old");
  // The new bytes arrive through a separate temporary file, which would otherwise carry a mode of
  // its own. 0640 differs from the usual 0644, so a mode that was not carried over shows up.
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the file keeps its permissions";
  EXPECT_FALSE(fileExists(target + ".tmp"));
  EXPECT_FALSE(fileExists(target + ".bak.tmp"));

  // A first file: its folder is made, there is nothing to back up.
  const std::string fresh = dir.at("Other/kaldor.cfg");
  ASSERT_EQ(writeConfigAtomic(fresh, "first").outcome, WriteOutcome::Written);
  EXPECT_EQ(readFile(fresh), "first");
  EXPECT_FALSE(fileExists(fresh + ".bak"));
}

TEST_F(ConfigWriteTest, WhatStandsInTheWayFailsItsStepAndTheFileStaysAsItWas) {
  struct Case {
    const char* folderAt;
    WriteOutcome outcome;
  } cases[] = {
      {"UserData/kaldor.cfg", WriteOutcome::Write},
      {"UserData/kaldor.cfg.tmp", WriteOutcome::Write},
      {"UserData/kaldor.cfg.bak", WriteOutcome::Backup},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folderAt);
    test::TempDir here;
    const std::string path = here.at("UserData/kaldor.cfg");
    // In the first case the folder takes the place of the target itself, so there is no old file
    // to write.
    if (std::string(c.folderAt) != "UserData/kaldor.cfg") here.write("UserData/kaldor.cfg", "old");
    // The call makes the folders above the path it is given; the extra /x turns the tested name
    // itself into a folder.
    ASSERT_TRUE(base::files::ensureFolders(here.at(c.folderAt) + "/x"));
    const WriteResult result = writeConfigAtomic(path, "new");
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.error, EISDIR);
    if (fileExists(path)) {
      EXPECT_EQ(readFile(path), "old");
    }
    // A folder does not count as a file for this check, so it also holds in the case where the
    // .tmp name is the folder put there by the test.
    EXPECT_FALSE(fileExists(path + ".tmp"));
    EXPECT_FALSE(fileExists(path + ".bak.tmp"));
  }
}

TEST_F(ConfigWriteTest, AReadOnlyFileIsRefusedBeforeAnythingIsWritten) {
  dir.write("UserData/kaldor.cfg", "old");
  // Made after the old content is written, which would be refused from here on.
  Unwritable unwritable(target);
  if (!unwritable.made()) GTEST_SKIP() << "this file system cannot make a file unwritable for root";
  const WriteResult result = writeConfigAtomic(target, "new");
  EXPECT_EQ(result.outcome, WriteOutcome::ReadOnly);
  // Missing permission and the immutable flag may give different error numbers, so the test asks
  // only that there is one.
  EXPECT_NE(result.error, 0);
  EXPECT_EQ(readFile(target), "old");
  EXPECT_FALSE(fileExists(target + ".bak"));
  EXPECT_FALSE(fileExists(target + ".tmp"));
}

TEST_F(ConfigWriteTest, LinksAtTheTemporaryNamesAreNeverWrittenThrough) {
  dir.write("UserData/kaldor.cfg", "old");
  const std::string outside = dir.write("outside.txt", "keep");
  // Opening either name with a plain create-and-truncate would follow its link and overwrite
  // outside.txt. The save must replace the links and still succeed, since leftovers at these names
  // are no reason to fail.
  ASSERT_EQ(::symlink(outside.c_str(), (target + ".tmp").c_str()), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (target + ".bak.tmp").c_str()), 0);
  ASSERT_EQ(writeConfigAtomic(target, "new").outcome, WriteOutcome::Written);
  EXPECT_EQ(readFile(outside), "keep");
  EXPECT_EQ(readFile(target), "new");
  EXPECT_EQ(readFile(target + ".bak"), "old");
}

TEST_F(ConfigWriteTest, ATemporaryFileThatReadsBackOtherwiseIsDropped) {
  dir.write("UserData/kaldor.cfg", "old");
  // The third argument is called with the temporary file's path once it is written and before it
  // is read back. Changing the first byte turns "new text" into "New text", which has the same
  // length, so a check of the size alone would miss it.
  const WriteResult result = writeConfigAtomic(target, "new text", [](const std::string& temp) {
    base::UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CLOEXEC));
    // A failed ASSERT leaves the lambda and not the test, so the checks after the save still run.
    ASSERT_TRUE(fd.valid());
    ASSERT_EQ(::pwrite(fd.get(), "N", 1, 0), 1);  // the disk gave back another byte
  });
  EXPECT_EQ(result.outcome, WriteOutcome::Write);
  EXPECT_EQ(result.error, EIO);
  EXPECT_EQ(readFile(target), "old");
  EXPECT_FALSE(fileExists(target + ".tmp"));
  EXPECT_FALSE(fileExists(target + ".bak")) << "nothing is backed up for a write that failed";
}

// A save killed (SIGKILL) at any moment leaves the old file or the new one under the name, and
// the backup, when there is one, whole too.
TEST_F(ConfigWriteTest, ASaveKilledAtAnyMomentLeavesAWholeFile) {
  // Two whole texts that differ in every line and in length: 6000 lines of 17 bytes make 102000,
  // 6000 of 18 make 108000. A cut or mixed file therefore equals neither, and the size gives a
  // kill a chance to land in the middle of a write.
  std::string a, b;
  for (int i = 0; i < 6000; ++i) {
    a += "WIDTH\t\t\t\t\t\t" + std::to_string(1000 + i) + "\r\n";
    b += "HEIGHT\t\t\t\t\t\t" + std::to_string(2000 + i) + "\r\n";
  }
  ASSERT_EQ(writeConfigAtomic(target, a).outcome, WriteOutcome::Written);
  // An empty optional equals neither text, so a file that is missing or cannot be read counts as a
  // failure too.
  auto whole = [&](const std::optional<std::string>& bytes) { return bytes == a || bytes == b; };

  // A fixed seed repeats the same delays on each run, though where the kill lands in the save
  // still varies.
  std::mt19937 random(2024);
  for (int round = 0; round < 40; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must never leave this loop: returning would run the rest of the test and the
    // fixture's cleanup in a second process, deleting the folder under the parent. SIGKILL ends it
    // without running any destructors.
    if (child == 0) {
      for (;;) {
        writeConfigAtomic(target, b);
        writeConfigAtomic(target, a);
      }
    }
    // Between 300 and 12299 microseconds, so the kills spread over different steps of the saves.
    std::this_thread::sleep_for(std::chrono::microseconds(300 + random() % 12000));
    ::kill(child, SIGKILL);
    // Waiting for the child reaps it and makes sure it can write nothing more before the files are
    // read.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(whole(readFile(target))) << "round " << round;
    // The very first save had no old file to keep, so a child killed early can leave no backup
    // yet.
    if (fileExists(target + ".bak")) {
      ASSERT_TRUE(whole(readFile(target + ".bak"))) << "round " << round;
    }
  }
  // The next save clears what a kill left.
  ASSERT_EQ(writeConfigAtomic(target, b).outcome, WriteOutcome::Written);
  EXPECT_EQ(readFile(target), b);
  EXPECT_FALSE(fileExists(target + ".tmp"));
  EXPECT_FALSE(fileExists(target + ".bak.tmp"));
}

// The module against a game folder, fake display modes and a client count the test sets.
class GameConfigTest : public ::testing::Test, protected test::ModuleHarness {
 protected:
  GameConfigTest() {
    settings.change([&](core::Settings& s) { s.gamePath = game.path(); });
    game.write(base::product::kClientExe, "\x7f" "ELF stand-in");
    displays.desktopMode = {1920, 1080, 32, 60};
    displays.modeList = {{1920, 1080, 32, 60}, {1280, 1024, 32, 75}};
  }

  // Built on first use and then kept. The callbacks read running, lastKnown and startWorks through
  // the fixture when they are called, so a test may change these at any time, even after the
  // module exists.
  GameConfigModule& module() {
    if (module_) return *module_;
    GameConfigServices services{registry, settings, page};
    services.displays = &displays;
    services.runningClients = [this] { return running; };
    services.lastKnownClients = [this] { return lastKnown; };
    services.startProgram = [this](const std::string& program, const std::string& folder) {
      starts.emplace_back(program, folder);
      return startWorks;
    };
    module_ = std::make_unique<GameConfigModule>(std::move(services));
    return *module_;
  }

  std::vector<test::PageCallSeen> send(const std::string& command, const json& payload = json::object()) {
    // Nothing else in the fixture builds the module, so it has to exist before the command is
    // dispatched.
    module();
    bridge.dispatch(json{{"cmd", command}, {"payload", payload}}.dump());
    return takeCalls();
  }
  // The one gameConfigResult a save sends first.
  json saveResult(const json& values) {
    auto calls = send("gameConfigSave", {{"values", values}});
    // Without any call a null value comes back, so the caller's comparison fails instead of
    // reading past an empty list.
    return calls.empty() ? json() : calls[0].value;
  }
  json loadState() {
    auto calls = send("gameConfigLoad");
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.at(0).name, "setGameConfig");
    return calls.at(0).value;
  }

  test::TempDir game;
  // Built from game, so it must stay declared after it.
  const std::string config = game.at("UserData/kaldor.cfg");
  test::FakeDisplayModes displays;
  // Empty means the clients could not be counted; the module then falls back on lastKnown.
  std::optional<int> running = 0;
  int lastKnown = 0;
  bool startWorks = true;
  std::vector<std::pair<std::string, std::string>> starts;
  // Declared last so that it is destroyed first, while the displays and the fields its callbacks
  // use are still there.
  std::unique_ptr<GameConfigModule> module_;
};

// The blank third line ends the key section, so this GAMMA is neither read nor changed by a save.
const char kFourLines[] = "WIDTH 1920\r\nHEIGHT 1080\r\n\r\nGAMMA 1\r\n";

TEST_F(GameConfigTest, LoadSendsTheFileWithTheDisplayAndTheClients) {
  game.write("UserData/kaldor.cfg", kFourLines);
  // The tool only has to be there for "classic" to be true.
  game.write(base::product::kGameConfigTool, "MZ");
  running = 0;
  // An empty desktop gives the table's own values, 1024x768 in a window; the lines below put in
  // what the file says or leaves out.
  json values = valuesJson(desktopDefaults({}));
  values["WIDTH"] = 1920;
  values["HEIGHT"] = 1080;
  // The file has no WINDOWED line, and a missing key reads as 0 rather than as the window offered
  // for a new file.
  values["WINDOWED"] = 0;
  values["GAMMA"] = 3;  // the line after the blank one is not read
  EXPECT_EQ(loadState(), (json{{"ok", true},
                               {"exists", true},
                               {"values", values},
                               {"modes", json::parse(R"([{"w":1920,"h":1080,"hz":[60]},{"w":1280,"h":1024,"hz":[75]}])")},
                               {"desktop", {{"w", 1920}, {"h", 1080}, {"hz", 60}}},
                               {"running", 0},
                               {"classic", true},
                               {"path", config}}));
}

TEST_F(GameConfigTest, WithoutAFileTheDesktopDefaultsAreOfferedAndWithoutADisplayNoModes) {
  json state = loadState();
  EXPECT_EQ(state["exists"], false);
  // The size and rate come from the desktop set in the fixture's constructor, 1920x1080 at 60, and
  // no file is made by loading.
  EXPECT_EQ(state["values"]["WIDTH"], 1920);
  EXPECT_EQ(state["values"]["FREQUENCY"], 60);
  EXPECT_EQ(state["values"]["WINDOWED"], 1);
  EXPECT_EQ(state["values"]["MUSIC_VOLUME"], 1.0);
  EXPECT_EQ(state["classic"], false);
}

TEST_F(GameConfigTest, SavingIntoTheFourLineFileKeepsEveryOtherByte) {
  game.write("UserData/kaldor.cfg", kFourLines);
  auto calls = send("gameConfigSave", {{"values", {{"GAMMA", 2}}}});
  // A successful save answers twice, first with the result and then with the state read anew, so
  // the page shows what the file now holds.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, "gameConfigResult");
  EXPECT_EQ(calls[0].value, (json{{"op", "save"}, {"ok", true}}));
  EXPECT_EQ(calls[1].name, "setGameConfig");
  EXPECT_EQ(calls[1].value["values"]["GAMMA"], 2);
  // The new line goes in at the end of the key section, before the blank line, with the file's
  // CRLF. The old GAMMA 1 behind it stays.
  EXPECT_EQ(readFile(config), "WIDTH 1920\r\nHEIGHT 1080\r\nGAMMA" + tabs(6) + "2\r\n\r\nGAMMA 1\r\n");
  EXPECT_EQ(readFile(config + ".bak"), kFourLines);
}

TEST_F(GameConfigTest, AnOldStyleMusicLevelReadsAsAVolumeAndSavesWithDecimals) {
  game.write("UserData/kaldor.cfg", "music_volume 3\n");
  // Level 3 is 10^-0.4 = 0.3981, which the page gets rounded to three decimals.
  EXPECT_EQ(loadState()["values"]["MUSIC_VOLUME"], 0.398);
  EXPECT_EQ(saveResult({{"MUSIC_VOLUME", 0.4}})["ok"], true);
  // The line keeps its lower-case key, its space and its LF. The dot in the new value is what
  // makes it read as a volume and no longer as an old level.
  EXPECT_EQ(readFile(config), "music_volume 0.400\n");
}

TEST_F(GameConfigTest, AMissingFileIsMadeWithEveryKeyTheDesktopAndAWindow) {
  EXPECT_EQ(saveResult({{"GAMMA", 2}, {"MUSIC_VOLUME", 0.5}}), (json{{"op", "save"}, {"ok", true}}));
  std::string expected;
  // GAMMA and MUSIC_VOLUME come from the save, the size and rate from the desktop, and the rest
  // from the defaults.
  const char* lines[][2] = {
      {"WIDTH", "1920"},           {"HEIGHT", "1080"},      {"BPP", "32"},
      {"FREQUENCY", "60"},         {"SOFTWARE_CURSOR", "0"}, {"MUSIC_VOLUME", "0.500"},
      {"VOICE_VOLUME", "5"},       {"GAMMA", "2"},          {"FOG_MODE_ON", "0"},
      {"WINDOWED", "1"},           {"EFFECT_LEVEL", "0"},   {"DROP_ITEM_LEVEL", "0"},
      {"PET_STATUS", "0"},         {"NPC_NAME_STATUS", "0"}, {"USE_DEFAULT_IME", "0"},
      {"SHADOW_TARGET_LEVEL", "3"}, {"SHADOW_QUALITY_LEVEL", "2"},
  };
  // The same index runs through the rows above and configKeys(), so both need the same order and
  // length: a new key needs its row at the same place, or the loop reads past the array.
  for (std::size_t i = 0; i < kKeyCount; ++i)
    expected += std::string(lines[i][0]) + tabs(configKeys()[i].tabs) + lines[i][1] + "\r\n";
  EXPECT_EQ(readFile(config), expected);
  EXPECT_FALSE(fileExists(config + ".bak"));
  EXPECT_EQ(loadState()["exists"], true);
}

TEST_F(GameConfigTest, BadValuesAreRefusedAndTheFileStays) {
  game.write("UserData/kaldor.cfg", kFourLines);
  struct Case {
    json payload;
    const char* detail;
  } cases[] = {
      {{{"values", 5}}, "values is not an object"},
      {{{"values", {{"WIDTH", 1920.5}}}}, "WIDTH is not a whole number"},
      {{{"values", {{"BPP", 24}}}}, "BPP must be 16 or 32"},
      {{{"values", {{"width", 1920}}}}, "unknown key width"},
      {{{"values", {{"GAMMA", "2"}}}}, "GAMMA is not a number"},
  };
  for (const Case& c : cases) {
    auto calls = send("gameConfigSave", c.payload);
    // A refused save sends its result alone, without the fresh state that follows a success.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].value, (json{{"op", "save"}, {"ok", false}, {"error", "invalid"}, {"detail", c.detail}}));
  }
  EXPECT_EQ(readFile(config), kFourLines);
  EXPECT_FALSE(fileExists(config + ".bak"));
}

TEST_F(GameConfigTest, NothingIsTouchedWithoutTheGameOrWhileAClientRuns) {
  game.write("UserData/kaldor.cfg", kFourLines);
  running = 1;
  EXPECT_EQ(saveResult({{"GAMMA", 2}}), (json{{"op", "save"}, {"ok", false}, {"error", "running"}}));
  // The enumeration failed: the last known count stands.
  running = std::nullopt;
  // With two clients last seen, a failed count must still block the save instead of passing for
  // zero.
  lastKnown = 2;
  EXPECT_EQ(saveResult({{"GAMMA", 2}})["error"], "running");
  EXPECT_EQ(loadState()["running"], 2);

  // Cleared so that the missing client program is the one thing left to refuse the save.
  lastKnown = 0;
  ASSERT_EQ(::unlink(game.at(base::product::kClientExe).c_str()), 0);
  EXPECT_EQ(saveResult({{"GAMMA", 2}}), (json{{"op", "save"}, {"ok", false}, {"error", "nogame"}}));
  // Even without a game the answer carries the client count and the path, but no values or modes.
  EXPECT_EQ(loadState(), (json{{"ok", false}, {"error", "nogame"}, {"running", 0}, {"classic", false}, {"path", config}}));
  EXPECT_EQ(readFile(config), kFourLines);
}

TEST_F(GameConfigTest, AFileOverTheLimitIsAReadError) {
  std::string text = "WIDTH 1920\n\n";
  // The padding starts after the blank line, so it fills the file up to the limit without touching
  // the key section.
  text.resize(kConfigMaxBytes, '#');
  game.write("UserData/kaldor.cfg", text);
  EXPECT_EQ(loadState()["ok"], true) << "exactly the limit is read";

  game.write("UserData/kaldor.cfg", text + "#");
  const json state = loadState();
  EXPECT_EQ(state["ok"], false);
  EXPECT_EQ(state["error"], "read");
  EXPECT_EQ(state["detail"], systemErrorText(EFBIG));
  // A save reads the current file first to keep its other bytes, so it stops at the same limit and
  // writes nothing.
  EXPECT_EQ(saveResult({{"GAMMA", 2}}),
            (json{{"op", "save"}, {"ok", false}, {"error", "read"}, {"detail", systemErrorText(EFBIG)}}));
  EXPECT_EQ(readFile(config), text + "#");
}

TEST_F(GameConfigTest, WriteFailuresReachThePageWithTheirSystemError) {
  game.write("UserData/kaldor.cfg", kFourLines);
  {
    Unwritable unwritable(config);
    // Where the file cannot be made unwritable this part is passed over without skipping the test,
    // since the backup failure below does not depend on it.
    if (unwritable.made()) {
      const json result = saveResult({{"GAMMA", 2}});
      EXPECT_EQ(result["error"], "readonly");
      // A missing detail reads as an empty text here, so the check fails for a missing one as well
      // as for an empty one.
      EXPECT_NE(result.value("detail", ""), "");
      EXPECT_EQ(readFile(config), kFourLines);
      EXPECT_FALSE(fileExists(config + ".bak"));
    }
  }
  // A folder under the backup's name makes that step fail with EISDIR, and the error must reach
  // the page with the file unchanged.
  ASSERT_TRUE(base::files::ensureFolders(config + ".bak/x"));
  EXPECT_EQ(saveResult({{"GAMMA", 2}}),
            (json{{"op", "save"}, {"ok", false}, {"error", "backup"}, {"detail", systemErrorText(EISDIR)}}));
  EXPECT_EQ(readFile(config), kFourLines);
}

TEST_F(GameConfigTest, TheClassicToolStartsInItsOwnFolderOrTheFailureIsReported) {
  EXPECT_EQ(send("gameConfigClassic").at(0).value, (json{{"op", "classic"}, {"ok", false}}));
  EXPECT_TRUE(starts.empty()) << "a missing tool is not started";

  const std::string tool = game.write(base::product::kGameConfigTool, "MZ");
  // A start that works sends nothing to the page; a result goes out on failure alone.
  EXPECT_TRUE(send("gameConfigClassic").empty());
  ASSERT_EQ(starts.size(), 1u);
  // The pair is the program's full path and the folder it is started in.
  EXPECT_EQ(starts[0], std::make_pair(tool, game.at("UserData")));

  // The module already exists, but its callback reads this field at each start, so the change
  // takes effect.
  startWorks = false;
  EXPECT_EQ(send("gameConfigClassic").at(0).value, (json{{"op", "classic"}, {"ok", false}}));
}

}  // namespace
}  // namespace varnok::gameconfig
