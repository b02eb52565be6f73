#include "patcher/verify.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "base/ascii_case.h"
#include "support/temp_dir.h"

namespace varnok::patcher {
namespace {

std::string crcOf(const std::string& bytes) { return crc32Hex(crc32Update(0, bytes.data(), bytes.size())); }

// One list row: path, size, packed size, CRC and a filler of 64 "a" characters, separated by tabs.
// The closing newline lets calls be joined with + into a whole list. The filler has nothing to do
// with the content, and intact files must still pass.
std::string line(const std::string& path, std::size_t size, int packedSize, const std::string& crc) {
  return path + "\t" + std::to_string(size) + "\t" + std::to_string(packedSize) + "\t" + crc + "\t" +
         std::string(64, 'a') + "\n";
}

// Content whose CRC-32 starts with a zero digit, so that a list can write it without it.
std::string contentWithLeadingZeroCrc() {
  // About one CRC in sixteen starts with a zero digit, so the open-ended loop stops after a few
  // tries, and at the same content on every run.
  for (int i = 0;; ++i) {
    std::string bytes = "payload " + std::to_string(i);
    if (crcOf(bytes)[0] == '0') return bytes;
  }
}

// A scan of a game folder with its own counters and stop flag.
struct Scan {
  // The pass points at members of this same object, so the Scan has to outlive every use of the
  // pass. The atomic member makes the struct uncopyable, which keeps a copy from pointing into the
  // old object.
  explicit Scan(const std::string& folder) {
    pass.gameFolder = folder;
    pass.counters = &counters;
    pass.stopRequested = &stop;
  }
  PatchCounters counters;
  std::atomic<bool> stop{false};
  PassContext pass;
};

TEST(Crc32, IsTheStandardCrcInEightUpperCaseDigits) {
  EXPECT_EQ(crcOf("123456789"), "CBF43926");
  // Two significant digits are padded with six zeros.
  EXPECT_EQ(crc32Hex(0x1a), "0000001A");
  // Pieces give the same CRC as the whole.
  std::string bytes(200000, 'x');
  // The result of the first call is the starting value of the second, which takes the remaining
  // 130000 bytes.
  std::uint32_t crc = crc32Update(0, bytes.data(), 70000);
  crc = crc32Update(crc, bytes.data() + 70000, bytes.size() - 70000);
  EXPECT_EQ(crc32Hex(crc), crcOf(bytes));
}

struct ScanCase {
  const char* path;
  bool needsDownload;
  bool failed;
};

TEST(VerifyFiles, MarksWhatDiffersAndReportsWhatCannotBeOpened) {
  test::TempDir game;
  const std::string intact = std::string(150000, 'i');  // more than one 64 KiB read
  const std::string shortCrc = contentWithLeadingZeroCrc();
  game.write("intact.pak", intact);
  game.write("sub/backslashed.pak", "bs");
  game.write("lower.pak", "lower-case crc");
  game.write("shortcrc.pak", shortCrc);
  game.write("changed.pak", "AAAA");
  game.write("longer.pak", "12345");
  game.write("locked.pak", "locked");
  ::mkdir(game.at("folder.pak").c_str(), 0755);

  std::string text = line("intact.pak", intact.size(), 10, crcOf(intact)) +
                     line("sub\\backslashed.pak", 2, 20, crcOf("bs")) +
                     line("lower.pak", 14, 30, base::lowerAscii(crcOf("lower-case crc"))) +
                     line("shortcrc.pak", shortCrc.size(), 40, crcOf(shortCrc).substr(1)) +
                     line("changed.pak", 4, 50, crcOf("BBBB")) +        // same length, other bytes
                     line("longer.pak", 4, 60, crcOf("1234")) +         // other length
                     line("missing.pak", 3, 70, crcOf("abc")) +
                     line("folder.pak", 3, 80, crcOf("abc")) +          // a folder where a file should be
                     line("locked.pak", 6, 90, crcOf("locked"));
  // Entries keep the order of the text, which the index-based checks below depend on.
  std::optional<FileList> list = parseFileList(text);
  ASSERT_TRUE(list);

  Scan scan(game.path());
  PatchCounters& counters = scan.counters;
  PassContext& pass = scan.pass;
  // The init-capture copies the present function before the assignment replaces it, so the wrapper
  // calls the real open and not itself. Returning -EACCES gives the same failure under any user,
  // where file permissions would not stop root.
  pass.fileOps.openForReading = [real = pass.fileOps.openForReading](const std::string& path) {
    return path.ends_with("/locked.pak") ? -EACCES : real(path);
  };
  VerifyResult result;
  ASSERT_TRUE(verifyFiles(pass, list->entries, result));

  // The file behind shortcrc.pak is unchanged, but its listed CRC has only seven digits and does
  // not equal the eight computed ones, so it is marked. lower.pak shows that letter case makes no
  // difference. A missing file or a folder in its place means a download, while a refused open
  // means a failure without one.
  const ScanCase expected[] = {
      {"intact.pak", false, false},  {"sub\\backslashed.pak", false, false}, {"lower.pak", false, false},
      {"shortcrc.pak", true, false}, {"changed.pak", true, false},           {"longer.pak", true, false},
      {"missing.pak", true, false},  {"folder.pak", true, false},            {"locked.pak", false, true},
  };
  // An assertion and not an expectation, because the loop would otherwise index past the shorter
  // of the two.
  ASSERT_EQ(list->entries.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const ManifestEntry& entry = list->entries[i];
    EXPECT_EQ(entry.path, expected[i].path);
    EXPECT_EQ(entry.needsDownload, expected[i].needsDownload) << entry.path;
    EXPECT_EQ(entry.failed, expected[i].failed) << entry.path;
  }
  EXPECT_EQ(list->entries[8].reason, "could not open for verification");
  EXPECT_EQ(result.needCount, 5);
  // Every row has its own packed size, so the sum of 300 shows which entries were counted: the
  // three intact ones (10, 20, 30) and the locked one (90) are not in it.
  EXPECT_EQ(result.needBytes, 40 + 50 + 60 + 70 + 80);
  EXPECT_EQ(result.openFailures, 1);
  // The index reaches the full count, so the entry that failed to open is counted as done too.
  EXPECT_EQ(counters.fileIndex.load(), 9);
  EXPECT_EQ(counters.fileCount.load(), 9);
  EXPECT_EQ(::access(game.at("missing.pak").c_str(), F_OK), -1) << "verification changes nothing on disk";
}

TEST(VerifyFiles, StopKeepsTheCountsOfTheEntriesDone) {
  test::TempDir game;
  std::string text;
  // None of these files is created, so each entry that gets checked is marked and adds 100 packed
  // bytes.
  for (int i = 0; i < 6; ++i) text += line("f" + std::to_string(i), 1, 100, "00000000");
  std::vector<ManifestEntry> entries = parseFileList(text)->entries;

  Scan scan(game.path());
  PatchCounters& counters = scan.counters;
  std::atomic<bool>& stop = scan.stop;
  PassContext& pass = scan.pass;
  pass.setCurrentFile = [&](const std::string& name) {
    if (name == "f2") stop = true;  // asked while the third file is checked
  };
  VerifyResult result;
  EXPECT_FALSE(verifyFiles(pass, entries, result));
  // The stop is raised while f2 is being announced, and f2 is still finished and counted: f0, f1
  // and f2 make 3 entries and 300 bytes. f3 must stay unmarked.
  EXPECT_EQ(result.needCount, 3);
  EXPECT_EQ(result.needBytes, 300);
  EXPECT_EQ(counters.fileIndex.load(), 3);
  EXPECT_FALSE(entries[3].needsDownload);
}

// What the session saw at each report: the file named and the counters at that moment.
struct Report {
  std::string name;
  std::int32_t fileIndex;
  std::int32_t needCount;
  std::int32_t openFailures;
  bool operator==(const Report&) const = default;
};

// What one run leaves behind, kept apart from the Scan, which is gone when the run returns.
struct ThreadedScan {
  std::vector<ManifestEntry> entries;
  std::vector<Report> reports;
  VerifyResult result;
  std::int32_t fileIndex = 0;
};

// A folder where every kind of entry occurs several times, in mixed order. The slow ones take a
// while to open, so that on several threads the entries after them are checked first.
TEST(VerifyFiles, ReportsInListOrderWhateverTheThreadCount) {
  enum Kind { Intact, Changed, Longer, Missing, Folder, Locked, SlowIntact, SlowChanged, Large };
  struct Expect {
    bool needsDownload;
    bool failed;
  };
  // Indexed by Kind, so the rows must stay in the order of the enumerators: expect[Locked] is
  // {false, true}, a failure without a download.
  const Expect expect[] = {{false, false}, {true, false}, {true, false}, {true, false}, {true, false},
                           {false, true},  {false, false}, {true, false}, {false, false}};
  const Kind order[] = {SlowIntact, Intact,   Changed, SlowChanged, Missing, Large,  Locked,  Longer,
                        Folder,     Intact,   Missing, Locked,      Large,   Changed, SlowIntact, Longer,
                        Intact,     Folder,   Missing, SlowChanged, Intact,  Locked, Changed};
  test::TempDir game;
  std::string text;
  for (std::size_t i = 0; i < std::size(order); ++i) {
    bool slow = order[i] == SlowIntact || order[i] == SlowChanged;
    // The suffix tells the open wrapper below how to treat the file, since it sees nothing but the
    // path.
    const char* suffix = slow ? ".slow" : order[i] == Locked ? ".locked" : ".pak";
    std::string name = "e" + std::to_string(i) + suffix;
    std::string bytes = order[i] == Large ? std::string(200000, static_cast<char>('a' + i)) : "content " + name;
    // From here on `bytes` is what goes to disk and `listed` is what the list describes. Changed
    // kinds alter the first listed byte, which keeps the length and changes the CRC; Longer adds
    // one byte on disk only.
    std::string listed = bytes;
    if (order[i] == Changed || order[i] == SlowChanged) listed[0] = 'X';
    if (order[i] == Longer) bytes += "+";
    if (order[i] == Folder) ::mkdir(game.at(name).c_str(), 0755);
    else if (order[i] != Missing) game.write(name, bytes);
    text += line(name, listed.size(), 100 + static_cast<int>(i), crcOf(listed));
  }

  auto scanOn = [&](unsigned threads) {
    ThreadedScan out;
    // Parsed anew for each run, because the scan writes its marks into the entries and a second
    // run would start with those of the first.
    out.entries = parseFileList(text)->entries;
    Scan scan(game.path());
    scan.pass.fileOps.openForReading = [real = scan.pass.fileOps.openForReading](const std::string& path) {
      if (path.ends_with(".slow")) std::this_thread::sleep_for(std::chrono::milliseconds(40));
      return path.ends_with(".locked") ? -EACCES : real(path);
    };
    scan.pass.setCurrentFile = [&](const std::string& name) {
      // Reads the result while the scan is still under way, so the counts have to be brought up to
      // date in list order before each report. The vector has no lock, which requires that reports
      // are made one at a time.
      out.reports.push_back({name, scan.counters.fileIndex.load(), out.result.needCount, out.result.openFailures});
    };
    EXPECT_TRUE(verifyFiles(scan.pass, out.entries, out.result, threads));
    out.fileIndex = scan.counters.fileIndex.load();
    return out;
  };

  ThreadedScan one = scanOn(1);
  ThreadedScan eight = scanOn(8);
  for (const ThreadedScan* run : {&one, &eight}) {
    ASSERT_EQ(run->entries.size(), std::size(order));
    ASSERT_EQ(run->reports.size(), std::size(order));
    std::int32_t needCount = 0, openFailures = 0;
    std::int64_t needBytes = 0;
    for (std::size_t i = 0; i < std::size(order); ++i) {
      const ManifestEntry& entry = run->entries[i];
      // Each report names the next entry of the list and counts only the entries before it.
      EXPECT_EQ(run->reports[i], (Report{entry.path, static_cast<std::int32_t>(i), needCount, openFailures}));
      EXPECT_EQ(entry.needsDownload, expect[order[i]].needsDownload) << entry.path;
      EXPECT_EQ(entry.failed, expect[order[i]].failed) << entry.path;
      EXPECT_EQ(entry.reason, entry.failed ? "could not open for verification" : "") << entry.path;
      // Added after the comparison, because an entry is reported before its own outcome counts.
      // The fifth entry, for example, is reported with file index 4 and needCount 2, from the
      // changed entries at positions 2 and 3.
      needCount += entry.needsDownload;
      openFailures += entry.failed;
      if (entry.needsDownload) needBytes += entry.packedSize;
    }
    EXPECT_EQ(run->result.needCount, needCount);
    EXPECT_EQ(run->result.needBytes, needBytes);
    // The order holds three Locked entries.
    EXPECT_EQ(run->result.openFailures, 3);
    EXPECT_EQ(run->fileIndex, static_cast<std::int32_t>(std::size(order)));
  }
}

// A stop from another thread while eight threads are busy: the scan returns soon, without
// waiting for the files not yet reported, reports exactly the entries before its file index and
// leaves no check running behind it.
TEST(VerifyFiles, StopFromAnotherThreadEndsTheThreadsSoon) {
  test::TempDir game;
  constexpr int kFiles = 300;
  std::string text;
  for (int i = 0; i < kFiles; ++i) {
    std::string name = "f" + std::to_string(i);
    if (i % 7 != 0) game.write(name, name);                              // every seventh one missing
    text += line(name, name.size(), 10, crcOf(i % 5 == 0 ? "other" : name));  // every fifth one differs
  }
  std::vector<ManifestEntry> entries = parseFileList(text)->entries;

  Scan scan(game.path());
  std::atomic<int> opens{0};
  // 60 ms an open: the whole list takes about 2 s on eight threads.
  scan.pass.fileOps.openForReading = [&opens, real = scan.pass.fileOps.openForReading](const std::string& path) {
    opens += 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    return real(path);
  };
  int opensAtStop = 0;
  std::thread stopper([&] {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (scan.counters.fileIndex.load() < 60 && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    scan.stop = true;
    opensAtStop = opens.load();
  });
  VerifyResult result;
  EXPECT_FALSE(verifyFiles(scan.pass, entries, result, 8));
  stopper.join();
  // The checks under way end, no new one starts: at most one more open for each of the eight
  // threads, however slowly a busy machine runs them.
  int opensAtReturn = opens.load();
  EXPECT_LE(opensAtReturn - opensAtStop, 16);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(opens.load(), opensAtReturn) << "a check went on after the scan returned";

  const int done = scan.counters.fileIndex.load();
  EXPECT_GE(done, 60);
  EXPECT_LT(done, kFiles);
  std::int32_t needCount = 0;
  for (int i = 0; i < kFiles; ++i) {
    bool expected = i < done && (i % 7 == 0 || i % 5 == 0);
    EXPECT_EQ(entries[i].needsDownload, expected) << entries[i].path;
    EXPECT_FALSE(entries[i].failed);
    needCount += expected;
  }
  EXPECT_EQ(result.needCount, needCount);
  EXPECT_EQ(result.needBytes, 10 * needCount);
  EXPECT_EQ(result.openFailures, 0);
}

// Letter case and the kind of slash do not matter. Folder rules apply from the start of the path
// and to whole names: "mark/a.dat" is preserved, but "markdown.dat", "mark" itself and
// "data/userdata/a.dat" are not. An ending counts in a subfolder too, as "data/a.cfg" shows, but
// ".ini" with nothing before it does not.
TEST(PreservedPaths, FollowTheNormalisedPath) {
  struct Case {
    const char* path;
    bool preserved;
  } cases[] = {
      {"UserData/Kaldor.cfg", true}, {"USERDATA/char.dat", true}, {"lib\\log\\client.log", true},
      {"mark/a.dat", true},          {"readme.txt", true},        {"Config.INI", true},
      {"data/a.cfg", true},          {".ini", false},             {"mark", false},
      {"markdown.dat", false},       {"lib/logs/a.dat", false},   {"data/userdata/a.dat", false},
      {"Varnok.exe", false},
  };
  for (const Case& c : cases) {
    ManifestEntry entry;
    entry.path = c.path;
    EXPECT_EQ(isPreserved(entry), c.preserved) << c.path;
  }
  // Lower-casing covers ASCII letters only: the two bytes of the UTF-8 letter at the end come
  // through unchanged.
  EXPECT_EQ(normalizePath("Data\\Sub/FILE.Pak\xC3\x84"), "data/sub/file.pak\xC3\x84");
  EXPECT_EQ(localPath("/games/v", "lib\\log\\a.log"), "/games/v/lib/log/a.log");
}

}  // namespace
}  // namespace varnok::patcher
