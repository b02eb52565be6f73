// A splash that keeps its frame source, so a test reads what would be painted.
#pragma once

#include <functional>
#include <string>

#include "platform/splash.h"

namespace varnok::test {

class FakeSplash : public platform::Splash {
 public:
  void show(std::function<platform::SplashFrame()> source, const std::string& logo) override {
    frame = std::move(source);
    logoFile = logo;
    shown = true;
    ++shows;
  }
  void close() override {
    shown = false;
    ++closes;
  }

  std::function<platform::SplashFrame()> frame;
  std::string logoFile;
  bool shown = false;
  int shows = 0;
  int closes = 0;
};

}  // namespace varnok::test
