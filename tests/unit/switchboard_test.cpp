#include "shell/switchboard.h"

#include <gtest/gtest.h>

#include <stdexcept>

using varnok::Switchboard;
using varnok::platform::Message;

TEST(Switchboard, HandlerThatThrowsDoesNotEscape) {
  Switchboard board;
  int calls = 0;
  board.on(1, [&](Message&) {
    ++calls;
    throw std::runtime_error("boom");
  });
  board.on(2, [&](Message& m) { calls += m.text ? static_cast<int>(m.text->size()) : 0; });
  Message a{1, 0, 0, std::string("owned")};
  EXPECT_FALSE(board.deliver(a));
  Message b{2, 0, 0, std::string("abc")};
  EXPECT_TRUE(board.deliver(b));
  Message unknown{99, 0, 0, std::nullopt};
  EXPECT_FALSE(board.deliver(unknown));
  EXPECT_EQ(calls, 4);
}
