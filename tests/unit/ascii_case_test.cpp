#include "base/ascii_case.h"

#include <gtest/gtest.h>

namespace varnok::base {
namespace {

TEST(AsciiCase, FoldsOnlyAsciiLetters) {
  // Bytes of UTF-8 letters ("É" is C3 89, "ı" C4 B1) and the signs beside A-Z / a-z stay.
  EXPECT_EQ(lowerAscii("Content-Range: BYTES @[`{ \xC3\x89\xC4\xB1"), "content-range: bytes @[`{ \xC3\x89\xC4\xB1");
  EXPECT_EQ(upperAscii("0a9f-zZ@[`{ \xC3\xA9"), "0A9F-ZZ@[`{ \xC3\xA9");
}

TEST(AsciiCase, ComparesWithoutCase) {
  struct Case {
    const char* text;
    const char* other;
    bool equal, starts, ends;
  };
  const Case cases[] = {
      {"Game.EXE", "game.exe", true, true, true},
      {"Game.EXE", ".exe", false, false, true},
      {"bytes 0-9/10", "BYTES", false, true, false},
      {"exe", ".exe", false, false, false},  // shorter than what it is compared with
      {"\xC3\x89", "\xC3\xA9", false, false, false},  // no folding outside ASCII
      {"", "", true, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equalsNoCase(c.text, c.other), c.equal) << c.text << " / " << c.other;
    EXPECT_EQ(startsWithNoCase(c.text, c.other), c.starts) << c.text << " / " << c.other;
    EXPECT_EQ(endsWithNoCase(c.text, c.other), c.ends) << c.text << " / " << c.other;
  }
}

}  // namespace
}  // namespace varnok::base
