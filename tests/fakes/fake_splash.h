// A splash that keeps its frame source, so a test reads what would be painted.
#pragma once

#include <functional>
#include <string>

#include "platform/splash.h"

namespace varnok::test {

class FakeSplash : public platform::Splash {
 public:
  void show(std::function<platform::SplashFrame()> source, const std::string& logo,
            std::function<void()> skip) override {
    frame = std::move(source);
    logoFile = logo;
    onSkip = std::move(skip);
    shown = true;
    ++shows;
  }
  void close() override {
    shown = false;
    ++closes;
  }

  // What pressing the skip button does; a test presses it only while the frame shows one.
  void pressSkip() {
    if (shown && frame && !frame().skipLabel.empty() && onSkip) onSkip();
  }

  std::function<platform::SplashFrame()> frame;
  std::function<void()> onSkip;
  std::string logoFile;
  bool shown = false;
  int shows = 0;
  int closes = 0;
};

}  // namespace varnok::test
