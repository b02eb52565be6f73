#include "base/ini_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <random>
#include <thread>

#include "base/files.h"
#include "support/temp_dir.h"

namespace varnok::base {
namespace {

TEST(IniFile, EditsKeepUnknownTextAndSpelling) {
  IniFile ini = IniFile::parse(
      "; written by hand\n"
      "[Launcher]\n"
      "  GamePath =  /games/varnok  \n"
      "custom=keep me\n"
      "\n"
      "; the next section\n"
      "[other]\n"
      "x=y\n");
  EXPECT_EQ(ini.get("launcher", "gamepath"), "/games/varnok");
  EXPECT_EQ(ini.get("LAUNCHER", "Custom"), "keep me");
  EXPECT_TRUE(ini.has("Other", "X"));
  EXPECT_FALSE(ini.has("launcher", "x"));

  ini.set("launcher", "gamePath", "/elsewhere");  // existing key, other case
  ini.set("launcher", "language", "de");          // new key: after the section's last key
  ini.set("privacy", "usageData", "1");           // new section: at the end
  ini.remove("other", "x");
  // The rewritten line keeps the file's spelling of the key but loses its blanks, the new key
  // lands before the blank line that ends the section, and [other] keeps its header with no key
  // left.
  EXPECT_EQ(ini.render(),
            "; written by hand\n"
            "[Launcher]\n"
            "GamePath=/elsewhere\n"
            "custom=keep me\n"
            "language=de\n"
            "\n"
            "; the next section\n"
            "[other]\n"
            "[privacy]\n"
            "usageData=1\n");
}

TEST(IniFile, ReadsWindowsLineEndingsAndByteOrderMark) {
  IniFile ini = IniFile::parse("\xEF\xBB\xBF[a]\r\nk=v\r\nempty=\r\n");
  EXPECT_EQ(ini.get("a", "k"), "v");
  EXPECT_TRUE(ini.has("a", "empty"));
  EXPECT_EQ(ini.get("a", "empty"), "");
  EXPECT_EQ(ini.get("a", "missing"), "");

  // Marks in front of the first line, one after another (an editor may add one to a file that
  // has one) or after blanks, read the same before and after a rewrite.
  EXPECT_EQ(IniFile::parse("\xEF\xBB\xBF\xEF\xBB\xBF[a]\nk=v\n").get("a", "k"), "v");
  for (const std::string text : {"\xEF\xBB\xBF\xEF\xBB\xBF[a]\nk=v\n", "\xEF\xBB\xBF\xEF\xBB\xBF[a]=x\n[b]\nk=v\n",
                                 " \xEF\xBB\xBF[a]=x\nk=v\n", "\t\xEF\xBB\xBF [a]\nk=v\n"}) {
    SCOPED_TRACE(text);
    IniFile ini = IniFile::parse(text);
    IniFile rewritten = IniFile::parse(ini.render());
    for (const char* section : {"a", "b"}) EXPECT_EQ(rewritten.get(section, "k"), ini.get(section, "k")) << section;
    EXPECT_EQ(rewritten.render(), ini.render());
  }
}

TEST(IniFile, LinesItDoesNotChangeAreWrittenBackByteForByte) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string texts[] = {
      "[a]\r\nk=v\r\n; note\r\n\r\n",                     // Windows line endings
      "[a]\nk=v\r\r\nx = y\r\n",                           // stray CRs before a line end
      bom + bom + "[a]\nk=v\n",                            // a second byte-order mark
      "[a]\n  k =  v  \n\tother line\n[b]\nz=1",             // spacing, and no final line end
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    IniFile ini = IniFile::parse(text);
    EXPECT_EQ(ini.render(), text);
    EXPECT_EQ(ini.get("a", "k"), "v");
    ini.set("a", "k", "v");  // the same value again
    EXPECT_EQ(ini.render(), text);
  }

  // A changed line keeps its CR; an added one follows the last line, which gets its line end.
  IniFile ini = IniFile::parse(bom + "[a]\r\nk=v\r\nkeep=1\r\n[b]\nz=1");
  ini.set("a", "k", "w");
  ini.set("b", "added", "2");
  EXPECT_EQ(ini.render(), bom + "[a]\r\nk=w\r\nkeep=1\r\n[b]\nz=1\nadded=2\n");
}

TEST(IniFile, FirstOfDuplicateKeysWinsAndRemoveTakesAll) {
  IniFile ini = IniFile::parse("[a]\nk=1\nK=2\n");
  EXPECT_EQ(ini.get("a", "k"), "1");
  // Removing only the first line would bring K=2 to light as the value.
  ini.remove("a", "k");
  EXPECT_FALSE(ini.has("a", "k"));
}

// Both cuts at the default limit give 1,023 characters, though the accented text then takes 1,024
// bytes because its last character is two bytes long.
TEST(IniFile, LongValuesAreCutAtWholeCharacters) {
  std::string ascii(1500, 'a');
  // 1,022 one-byte characters, then a two-byte one that still fits, then more.
  std::string accented = std::string(1022, 'b') + "\xC3\xA9" + "ccc";
  IniFile ini = IniFile::parse("[s]\nascii=" + ascii + "\naccented=" + accented + "\nlong=" + std::string(5000, 'z') + "\n");
  EXPECT_EQ(ini.get("s", "ascii"), std::string(1023, 'a'));
  EXPECT_EQ(ini.get("s", "accented"), std::string(1022, 'b') + "\xC3\xA9");
  EXPECT_EQ(ini.get("s", "long", IniFile::kMaxLongValueLength), std::string(4095, 'z'));
}

TEST(IniFile, WrittenLineBreaksCannotAddKeys) {
  IniFile ini;
  // Each carriage return and each line feed becomes one blank, so the pair before the x leaves
  // two, and the forged lines stay part of the value.
  ini.set("session", "user", "mallory\n[session]\ntoken=forged\r\nx");
  IniFile reread = IniFile::parse(ini.render());
  EXPECT_FALSE(reread.has("session", "token"));
  EXPECT_EQ(reread.get("session", "user"), "mallory [session] token=forged  x");
}

TEST(IniFile, LoadOfMissingFileIsEmptyAndSaveRoundTrips) {
  test::TempDir dir;
  std::string path = dir.at("sub/settings.ini");
  EXPECT_EQ(IniFile::load(path).render(), "");

  IniFile ini;
  ini.set("a", "k", "v");
  ASSERT_TRUE(ini.save(path));
  EXPECT_EQ(IniFile::load(path).get("a", "k"), "v");
}

TEST(IniFile, LoadAndTheFileReaderRefuseAFifoOrAFolderAtOnce) {
  test::TempDir dir;
  std::string fifo = dir.at("kaldor.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::string folder = dir.at("settings.ini");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  for (const std::string& path : {fifo, folder}) {
    SCOPED_TRACE(path);
    // Opening a FIFO to read blocks until a writer comes, so the read runs on its own thread. The
    // future's destructor waits for that thread, so a stuck read has to be released before the
    // test can end.
    auto read = std::async(std::launch::async, [&] { return std::pair(files::readFile(path), IniFile::load(path).render()); });
    bool prompt = read.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // A reader waiting for a writer is let go by one that comes and goes (end of file).
    while (read.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
      ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));
    EXPECT_TRUE(prompt) << "the read waited for a writer";
    auto [bytes, rendered] = read.get();
    EXPECT_FALSE(bytes.has_value());
    EXPECT_EQ(rendered, "");
  }
}

TEST(IniFile, SaveMakesItsTemporaryCopyAnewNeverThroughALink) {
  test::TempDir dir;
  test::TempDir outside;
  std::string victim = outside.write("victim", "the player's own file");
  std::string path = dir.at("settings.ini");
  // The link stands where save puts its temporary copy. Writing through it would overwrite the
  // file in the other folder.
  ASSERT_EQ(::symlink(victim.c_str(), (path + ".tmp").c_str()), 0);
  IniFile ini;
  ini.set("a", "k", "v");
  EXPECT_TRUE(ini.save(path));
  EXPECT_EQ(IniFile::load(path).get("a", "k"), "v");
  EXPECT_EQ(files::readFile(victim), "the player's own file");
}

// A save killed at any moment leaves either the previous or the new file, whole.
TEST(IniFile, SaveKilledAtRandomMomentsLeavesAWholeFile) {
  test::TempDir dir;
  std::string path = dir.at("settings.ini");
  constexpr int kKeys = 400;
  auto version = [&](char letter) {
    IniFile ini;
    for (int i = 0; i < kKeys; ++i) ini.set("s" + std::to_string(i % 7), "key" + std::to_string(i), std::string(40, letter));
    return ini;
  };
  // The versions differ in the letter alone, so a mix of both would have the right size; only
  // reading all 400 values shows it.
  IniFile a = version('A'), b = version('B');
  // Saved once before the first child starts, so a child killed before its first save still leaves
  // a whole file to find.
  ASSERT_TRUE(a.save(path));

  std::mt19937 random(12345);
  for (int round = 0; round < 15; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child must never return into GoogleTest; the SIGKILL ends it, roughly 0.5 to 15.5 ms
      // after the fork.
      for (;;) {
        a.save(path);
        b.save(path);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 15000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);

    IniFile seen = IniFile::load(path);
    char letter = seen.get("s0", "key0").empty() ? '?' : seen.get("s0", "key0")[0];
    ASSERT_TRUE(letter == 'A' || letter == 'B') << "round " << round;
    for (int i = 0; i < kKeys; ++i)
      ASSERT_EQ(seen.get("s" + std::to_string(i % 7), "key" + std::to_string(i)), std::string(40, letter))
          << "round " << round << " key " << i;
  }
}

}  // namespace
}  // namespace varnok::base
