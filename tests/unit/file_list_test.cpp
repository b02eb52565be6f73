#include "patcher/file_list.h"

#include <gtest/gtest.h>

using varnok::patcher::isSafeManifestPath;
using varnok::patcher::parseFileList;

namespace {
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
  EXPECT_EQ(list->entries[1].size, 0);  // 3,000,000,000 is beyond the 32-bit reader
  EXPECT_EQ(list->entries[1].sha256, kSha);
  EXPECT_EQ(list->entries[2].path, "extra");
  EXPECT_EQ(list->entries[2].sha256, kSha);
  EXPECT_EQ(list->entries[3].sha256, "not-a-hash");
  EXPECT_EQ(list->totalSize, 1000 + 0 + 5 + 7);
}

TEST(FileList, OnlyShortLinesGiveAnEmptyList) {
  std::optional<varnok::patcher::FileList> list = parseFileList("a\t1\t2\tFF\nb\t1\t2\tFF\n\r\n");
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->entries.empty());
  EXPECT_EQ(list->totalSize, 0);
  ASSERT_TRUE(parseFileList(""));
}

TEST(FileList, UnsafePathRefusesTheWholeList) {
  const std::string unsafe[] = {
      "   ",          "/etc/passwd", "\\Windows\\x.dll", "..",         "../x",
      "a/../../x",    "a\\..\\x",    "a/..",             "C:x",        "dir/a:stream",
      "a\x01" "b",    "a\x1f",       "a\x7f",            std::string("a\0b", 3),
  };
  for (const std::string& path : unsafe) {
    EXPECT_FALSE(isSafeManifestPath(path)) << path;
    std::string text = "good.txt\t1\t1\tFF\t" + kSha + "\n" + path + "\t1\t1\tFF\t" + kSha + "\n";
    EXPECT_FALSE(parseFileList(text)) << path;
  }
  const std::string safe[] = {"a/b.txt", "lib\\log\\x.txt", "..a/b..", "a/./b", " lead", "a//b", "...", "x.."};
  for (const std::string& path : safe) EXPECT_TRUE(isSafeManifestPath(path)) << path;
}
