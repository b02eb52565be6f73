#include "core/switchboard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using varnok::core::Switchboard;
using varnok::platform::Message;
namespace events = varnok::core::events;

TEST(Switchboard, HandlerThatThrowsDoesNotEscape) {
  Switchboard board;
  int calls = 0;
  board.on(1, [&](Message&) {
    ++calls;
    throw std::runtime_error("boom");
  });
  board.on<events::Toast>([&](events::Toast& toast) { calls += static_cast<int>(toast.text.size()); });
  Message a{1, std::string("owned")};
  EXPECT_FALSE(board.deliver(a));
  Message b = events::message(events::Toast{"abc"});
  EXPECT_TRUE(board.deliver(b));
  Message unknown{99, {}};
  EXPECT_FALSE(board.deliver(unknown));
  // The throwing handler counts 1 before it throws and "abc" adds its 3 characters; the unknown id
  // adds nothing.
  EXPECT_EQ(calls, 4);
}

// Typed events carry their fields; one posted by id alone arrives as a default event; a closure
// runs itself.
TEST(Switchboard, TypedEventsAndClosures) {
  Switchboard board;
  std::vector<std::string> seen;
  board.on<events::UpdateChecked>([&](events::UpdateChecked& e) {
    seen.push_back(std::to_string(e.ok) + " " + std::to_string(e.gameVersion) + " " + std::to_string(e.launcherVersion));
  });
  Message checked = events::message(events::UpdateChecked{true, 70'000, 280});
  EXPECT_TRUE(board.deliver(checked));
  Message byId{varnok::core::events::UpdateChecked::kId, {}};
  EXPECT_TRUE(board.deliver(byId));
  Message closure = events::message(events::Closure{[&] { seen.push_back("closure"); }});
  EXPECT_TRUE(board.deliver(closure));
  Message empty = events::message(events::Closure{});
  EXPECT_FALSE(board.deliver(empty));
  EXPECT_EQ(seen, (std::vector<std::string>{"1 70000 280", "0 0 0", "closure"}));
}
