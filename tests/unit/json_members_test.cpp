// Documents from outside parsed with bounds: one whole document, no NUL, no deeper nesting than
// the limit, and a refusal of anything else that never throws or recurses.
#include "base/json_members.h"

#include <gtest/gtest.h>

#include <string>

namespace varnok::base {
namespace {

std::string nested(int depth, const std::string& inside = "1") {
  return std::string(static_cast<std::size_t>(depth), '[') + inside + std::string(static_cast<std::size_t>(depth), ']');
}
std::string nestedObjects(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "{\"a\":";
  return text + "1" + std::string(static_cast<std::size_t>(depth), '}');
}

TEST(ParseDocument, TakesOneWholeDocumentWithinTheDepthLimitAndRefusesTheRest) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::string text;
    bool taken;
  } cases[] = {
      {"an object", R"({"a":[1,{"b":null}]})", true},
      {"blanks around it", " \n[1]\t", true},
      {"nested as deep as allowed", nested(kMaxJsonDepth), true},
      {"one level deeper", nested(kMaxJsonDepth + 1), false},
      {"deeper than any stack", nested(1000000), false},
      {"objects as deep as allowed", nestedObjects(kMaxJsonDepth), true},
      {"objects deeper", nestedObjects(kMaxJsonDepth + 1), false},
      {"a second document after it", "[1][2]", false},
      {"a NUL after it", "[1]\0;alert(1)"s, false},
      {"a NUL inside a string", "[\"a\0b\"]"s, false},
      {"a NUL alone", "\0"s, false},
      {"empty", "", false},
      {"cut off", R"({"a":)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(!parseDocument(c.text).is_discarded(), c.taken);
  }
  EXPECT_EQ(parseDocument(R"({"coins":5})").at("coins"), 5);
  EXPECT_TRUE(parseDocument(nested(3), 2).is_discarded());  // a lower limit of the caller's
}

}  // namespace
}  // namespace varnok::base
