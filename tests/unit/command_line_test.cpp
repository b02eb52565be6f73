/*
 * Switches are matched by a plain, case-sensitive substring search over one string, which
 * joinArguments builds from argv without the program path.
 */
#include "base/command_line.h"

#include <gtest/gtest.h>

#include <string>

using varnok::base::CommandLineFlags;
using varnok::base::joinArguments;
using varnok::base::parseCommandLine;

TEST(CommandLine, SwitchesAreCaseSensitiveSubstringsAnywhere) {
  struct Case {
    std::string line;
    CommandLineFlags expected;  // uninstall, ignoreInstances, simple, tray
  };
  const Case cases[] = {
      {"", {false, false, false, false}},
      {"-tray", {false, false, false, true}},
      {"-tray -simple", {false, false, true, true}},
      {"-uninstall-from=/tmp/copy", {true, false, false, false}},  // inside another argument
      {"--x-ignoreinstancesy", {false, true, false, false}},
      {"-Simple -TRAY -Uninstall", {false, false, false, false}},
      {"-simpl -tra", {false, false, false, false}},
  };
  // The fields are compared one by one, so a failure names the wrong flag and the streamed line
  // shows the input behind it.
  for (const Case& c : cases) {
    CommandLineFlags f = parseCommandLine(c.line);
    EXPECT_EQ(f.uninstall, c.expected.uninstall) << c.line;
    EXPECT_EQ(f.ignoreInstances, c.expected.ignoreInstances) << c.line;
    EXPECT_EQ(f.simple, c.expected.simple) << c.line;
    EXPECT_EQ(f.tray, c.expected.tray) << c.line;
  }
}

TEST(CommandLine, ProgramPathIsNotPartOfTheCommandLine) {
  // The path itself contains "-uninstall" and "-simple". Since parsing matches substrings, joining
  // argv[0] too would set both flags.
  const char* argv[] = {"/home/p/Downloads/game-uninstall-simple/varnok-launcher", "-tray", "two words", nullptr};
  std::string line = joinArguments(3, argv);
  // Arguments are joined with one space and no quoting, so "two words" can't be told from two
  // arguments afterwards.
  EXPECT_EQ(line, "-tray two words");
  CommandLineFlags f = parseCommandLine(line);
  EXPECT_FALSE(f.uninstall);
  EXPECT_FALSE(f.simple);
  EXPECT_TRUE(f.tray);

  const char* alone[] = {"varnok-launcher", nullptr};
  EXPECT_EQ(joinArguments(1, alone), "");
}
