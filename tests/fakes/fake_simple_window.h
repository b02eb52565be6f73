// A simple window that keeps the last view it was shown, and lets the test press its buttons.
#pragma once

#include "platform/simple_window.h"

namespace varnok::test {

class FakeSimpleWindow : public platform::SimpleWindow {
 public:
  void show(const platform::SimpleWindowView& v) override {
    view = v;
    ++shows;
  }
  void setButtonHandler(ButtonHandler h) override { handler = std::move(h); }

  // A click, as the window reports it (a disabled button cannot be clicked on the real one).
  void click(Button button) {
    if (handler) handler(button);
  }

  platform::SimpleWindowView view;
  int shows = 0;
  ButtonHandler handler;
};

}  // namespace varnok::test
