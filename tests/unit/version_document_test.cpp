/*
 * Fixes, through tables of small texts, how a version document is read. parseVersionDocument turns
 * the text into keys or an error with a line number, readVersionInfo fills a VersionInfo from such
 * text, and readManifestNumber defines what counts as a number. A bad number reads as 0 and the
 * document is still accepted, whereas a malformed line fails the whole parse.
 */
#include "patcher/version_document.h"

#include <gtest/gtest.h>

#include <climits>

using varnok::patcher::DocumentKeys;
using varnok::patcher::parseVersionDocument;
using varnok::patcher::readManifestNumber;
using varnok::patcher::readVersionInfo;
using varnok::patcher::VersionInfo;

// Leading white space is skipped, then one sign and the digits up to the first other character are
// read. With no digit right after the sign the result is 0, and so it is for a value outside 32
// bits, which is not clamped: 2147483648 gives 0. Leading zeros do not count towards the range.
TEST(ManifestNumber, FollowsTheNumberRule) {
  struct Case {
    const char* text;
    std::int32_t expected;
  } cases[] = {
      {"42", 42},
      {" \t\r\n 42abc", 42},
      {"+7", 7},
      {"-5 ", -5},
      {"", 0},
      {"abc", 0},
      {"- 5", 0},
      {"2147483647", INT_MAX},
      {"2147483648", 0},
      {"-2147483648", INT_MIN},
      {"-2147483649", 0},
      {"3000000000", 0},
      {"000000000000000000000012", 12},
      {"99999999999999999999999999", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(readManifestNumber(c.text), c.expected) << '"' << c.text << '"';
}

TEST(VersionDocument, ReadsFieldsWithTheCommentAndCutRules) {
  struct Case {
    std::string text;
    std::int32_t gameVersion;
    std::string checksum;
    std::int32_t launcherVersion;
  } cases[] = {
      {"game_version=12 # current\nlauncher_checksum=ab;cd\n", 12, "ab", 0},
      // The cut after "#" is not trimmed again, so the blank before it stays.
      {"game_version = 3\r\nlauncher_checksum = abc #note\r\n", 3, "abc ", 0},
      // "#" is looked for first, wherever ";" stands.
      {"launcher_checksum=a;b#c\n", 0, "a;b", 0},
      {"# game_version=9\n; launcher_version=500\ngame_version=4\n", 4, "", 0},
      // Keys after a section header belong to the section.
      {"launcher_version=280\n[server]\ngame_version=5\n", 0, "", 280},
      // A byte-order mark stays in front of the first key, which is then another key.
      {"\xEF\xBB\xBFgame_version=5\nlauncher_version=279\n", 0, "", 279},
      {"  \t game_version\t=\t8\t\n", 8, "", 0},
  };
  for (const Case& c : cases) {
    // New for each row, so that a key absent from the text shows the default and not the value of
    // the row before.
    VersionInfo info;
    std::string error;
    ASSERT_TRUE(readVersionInfo(c.text, info, error)) << c.text << ": " << error;
    EXPECT_EQ(info.gameVersion, c.gameVersion) << c.text;
    EXPECT_EQ(info.launcherChecksum, c.checksum) << c.text;
    EXPECT_EQ(info.launcherVersion, c.launcherVersion) << c.text;
  }
}

TEST(VersionDocument, ReadsEveryFieldAndLeavesBaseWhenNotAsked) {
  const std::string text =
      "game_version=102\nbase_version=100\nlauncher_version=280\n"
      "launcher_checksum=0123abcd\nlauncher_size=3000000000\n";
  VersionInfo info;
  std::string error;
  ASSERT_TRUE(readVersionInfo(text, info, error));
  EXPECT_EQ(info.gameVersion, 102);
  EXPECT_EQ(info.baseVersion, 100);
  EXPECT_EQ(info.launcherVersion, 280);
  EXPECT_EQ(info.launcherChecksum, "0123abcd");
  EXPECT_EQ(info.launcherSize, 0);  // read as 32-bit: out of range reads 0

  VersionInfo withoutBase;
  // A value that is neither the 100 in the text nor the default, so a field that was read or reset
  // would show.
  withoutBase.baseVersion = -1;
  ASSERT_TRUE(readVersionInfo(text, withoutBase, error, /*readBase=*/false));
  EXPECT_EQ(withoutBase.baseVersion, -1);
  EXPECT_EQ(withoutBase.gameVersion, 102);
}

TEST(VersionDocument, ReportsFormatErrorsWithLineNumbers) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {" # an indented comment\ngame_version=1\n", "no '=' found on line #1"},
      {"# comment\n\n; comment\r\n  \r\njust text\n", "no '=' found on line #5"},
      {"game_version=1\ngame_version=2\n", "duplicated key found on line #2"},
      {"[a]\nk=1\nk=2\n", "duplicated key found on line #3"},
      {"a=1\n[s]\n[[[deep]]]\n", "section with wrong depth on line #3"},
      {"[[first]]\n", "section with wrong depth on line #1"},
      {"[s]\nk=1\n[s]\n", "duplicate section name on the same level on line #3"},
      {"[a]\n[[x]]\n[[x]]\n", "duplicate section name on the same level on line #3"},
  };
  for (const Case& c : cases) {
    DocumentKeys keys;
    std::string error;
    EXPECT_FALSE(parseVersionDocument(c.text, keys, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(VersionDocument, SameNamesInOtherScopesAreNoError) {
  // "k" occurs once in each scope and "[[x]]" under two different parents, so nothing is repeated
  // within one scope. The lone "[" at the end is accepted as well.
  const std::string text =
      "k=top\n[a]\nk=1\n[[x]]\nk=2\n[b]\nk=3\n[[x]]\n[[[y]]]\n[\n";
  DocumentKeys keys;
  std::string error;
  ASSERT_TRUE(parseVersionDocument(text, keys, error)) << error;
  // Keys inside sections are checked but left out of the result.
  EXPECT_EQ(keys, (DocumentKeys{{"k", "top"}}));
}
