// A web engine that is present or not as the test says, and an installer the test drives.
#pragma once

#include <functional>

#include "platform/web_engine.h"

namespace varnok::test {

class FakeWebEngine : public platform::WebEngine {
 public:
  bool available() override {
    ++checks;
    return present;
  }
  bool createPageHost() override {
    ++hostCreations;
    return hostResult;
  }
  platform::WebView* pageView() override { return hostResult && hostCreations ? view : nullptr; }
  platform::SitePane* sitePane() override { return nullptr; }

  bool present = true;
  bool hostResult = true;
  platform::WebView* view = nullptr;  // what a made page host shows
  int checks = 0;
  int hostCreations = 0;
};

class FakeEngineInstaller : public platform::EngineInstaller {
 public:
  void start(std::function<void(const Progress&)> onProgress, std::function<void(bool)> onDone) override {
    ++starts;
    progress = std::move(onProgress);
    done = std::move(onDone);
  }
  void abandon() override {
    ++abandons;
    progress = nullptr;
    done = nullptr;
  }

  std::function<void(const Progress&)> progress;
  std::function<void(bool)> done;
  int starts = 0;
  int abandons = 0;
};

}  // namespace varnok::test
