/*
 * Feeds manifest texts built in memory to parseFileList and checks the entries, the total and the
 * refusals that come back. The result is optional: lines with too few pieces are passed over and
 * still leave a list, perhaps an empty one, while a single unsafe path gives no list at all. The
 * path rule is also checked directly through isSafeManifestPath.
 */
#include "patcher/file_list.h"

#include <gtest/gtest.h>

using varnok::patcher::isSafeManifestPath;
using varnok::patcher::parseFileList;

namespace {
// Round brackets on purpose: with braces the two arguments would be read as two characters.
const std::string kSha(64, 'a');
}

TEST(FileList, ParsesLinesByTheTabRules) {
  const std::string text =
      "Varnok.exe\t\t1000\t400\tdeadbeef\t" + kSha + "\n"  // two tabs count as one
      "\r\n"
      "\n"
      "four\tpieces\tonly\there\n"
      "lib\\log\\x.txt\t3000000000\t12\t0000ABCD\t" + kSha + "\r\n"  // CRLF keeps the 64 digits
      "extra\t5\t6\t01234567\t" + kSha + "\tignored\tpieces\n"
      "short\t7\t8\tFF\tnot-a-hash";  // no final line break
  std::optional<varnok::patcher::FileList> list = parseFileList(text);
  ASSERT_TRUE(list);
  // Seven lines give four entries: two are blank and one has four pieces, short of the five an
  // entry needs.
  ASSERT_EQ(list->entries.size(), 4u);

  const auto& first = list->entries[0];
  EXPECT_EQ(first.path, "Varnok.exe");
  EXPECT_EQ(first.size, 1000);
  EXPECT_EQ(first.packedSize, 400);
  EXPECT_EQ(first.crc32, "DEADBEEF");
  EXPECT_EQ(first.sha256, kSha);
  EXPECT_FALSE(first.needsDownload);
  EXPECT_FALSE(first.failed);

  EXPECT_EQ(list->entries[1].path, "lib\\log\\x.txt");
  EXPECT_EQ(list->entries[1].size, 3000000000LL);
  EXPECT_EQ(list->entries[1].sha256, kSha);
  EXPECT_EQ(list->entries[2].path, "extra");
  EXPECT_EQ(list->entries[2].sha256, kSha);
  EXPECT_EQ(list->entries[3].sha256, "not-a-hash");
  // The total adds the full sizes, not the packed ones: 3000001012 here.
  EXPECT_EQ(list->totalSize, 1000 + 3000000000LL + 5 + 7);
}

TEST(FileList, SizesReadAsSigned64BitNumbers) {
  struct Case {
    const char* text;
    std::int64_t expected;
  } cases[] = {
      {"2147483648", 2147483648LL},  // past the 32-bit range
      {"4294967296", 4294967296LL},  // past 32 unsigned bits
      {"5368709120", 5368709120LL},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", 0},  // one past: unreadable, like any other
      {"99999999999999999999999999", 0},
      {"-9223372036854775808", INT64_MIN},
      {"-9223372036854775809", 0},
      {"-5", -5},
      {"00000000000000000000005368709120", 5368709120LL},
      {"12abc", 12},
      {"abc", 0},
      {" ", 0},
  };
  for (const Case& c : cases) {
    std::string text = std::string("f\t") + c.text + "\t" + c.text + "\tFF\t" + kSha + "\n";
    std::optional<varnok::patcher::FileList> list = parseFileList(text);
    ASSERT_TRUE(list) << c.text;
    ASSERT_EQ(list->entries.size(), 1u) << c.text;
    EXPECT_EQ(list->entries[0].size, c.expected) << c.text;
    EXPECT_EQ(list->entries[0].packedSize, c.expected) << c.text;
  }

  // A total of absurd sizes stays at the end of the range instead of wrapping round.
  const std::string huge = "\t9223372036854775807\t9223372036854775807\tFF\t" + kSha + "\n";
  // The shared tail starts with a tab, so "a" and "b" become the paths of two entries whose sizes
  // cannot be added in 64 bits.
  std::optional<varnok::patcher::FileList> list = parseFileList("a" + huge + "b" + huge);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->totalSize, INT64_MAX);
}

TEST(FileList, OnlyShortLinesGiveAnEmptyList) {
  std::optional<varnok::patcher::FileList> list = parseFileList("a\t1\t2\tFF\nb\t1\t2\tFF\n\r\n");
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->entries.empty());
  EXPECT_EQ(list->totalSize, 0);
  ASSERT_TRUE(parseFileList(""));
}

TEST(FileList, UnsafePathRefusesTheWholeList) {
  // The split literal keeps the b from being read as another hexadecimal digit, and the length 3
  // keeps the NUL inside the string.
  const std::string unsafe[] = {
      "   ",          "/etc/passwd", "\\Windows\\x.dll", "..",         "../x",
      "a/../../x",    "a\\..\\x",    "a/..",             "C:x",        "dir/a:stream",
      "a\x01" "b",    "a\x1f",       "a\x7f",            std::string("a\0b", 3),
  };
  for (const std::string& path : unsafe) {
    EXPECT_FALSE(isSafeManifestPath(path)) << path;
    // The good line comes first, so an entry already accepted does not save the list.
    std::string text = "good.txt\t1\t1\tFF\t" + kSha + "\n" + path + "\t1\t1\tFF\t" + kSha + "\n";
    EXPECT_FALSE(parseFileList(text)) << path;
  }
  // Two dots are refused as a whole path component; inside a longer name they are plain
  // characters.
  const std::string safe[] = {"a/b.txt", "lib\\log\\x.txt", "..a/b..", "a/./b", " lead", "a//b", "...", "x.."};
  for (const std::string& path : safe) EXPECT_TRUE(isSafeManifestPath(path)) << path;
}
