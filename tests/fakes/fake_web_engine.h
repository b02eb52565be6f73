// A web engine that is present or not as the test says, and an installer the test drives.
#pragma once

#include <functional>
#include <string>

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
  std::string problem() override { return present ? std::string() : problemText; }

  bool present = true;
  std::string problemText = "version 2.38 is older than 2.40, the oldest the launcher works with";
  bool hostResult = true;
  platform::WebView* view = nullptr;  // what a made page host shows
  int checks = 0;
  int hostCreations = 0;
};

class FakeEngineInstaller : public platform::EngineInstaller {
 public:
  // Answered at once with `packageState`, unless the test holds the answer back.
  void findInstalled(std::function<void(PackageState)> onAnswer) override {
    ++queries;
    if (answersQueries) onAnswer(packageState);
    else answer = std::move(onAnswer);
  }
  void start(std::function<void(const Progress&)> onProgress, std::function<void(bool)> onDone) override {
    ++starts;
    progress = std::move(onProgress);
    done = std::move(onDone);
  }
  void abandon() override {
    ++abandons;
    progress = nullptr;
    done = nullptr;
    answer = nullptr;
  }

  PackageState packageState = PackageState::NotInstalled;
  bool answersQueries = true;
  std::function<void(PackageState)> answer;  // held back
  int queries = 0;

  std::function<void(const Progress&)> progress;
  std::function<void(bool)> done;
  int starts = 0;
  int abandons = 0;
};

}  // namespace varnok::test
