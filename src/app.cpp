#include "app.h"

#include "shell/messages.h"

namespace varnok {

App::App(platform::Platform& platform, std::string commandLine)
    : platform_(platform), commandLine_(std::move(commandLine)) {}

App::~App() = default;

int App::run() {
  auto& loop = *platform_.loop;
  loop.setMessageHandler([this](platform::Message& m) { switchboard_.deliver(m); });
  loop.setTimerHandler([this](int id) { onTimer(id); });
  loop.setTimer(kTimerProgress, kTimerProgressMs);
  loop.setTimer(kTimerFeeds, kTimerFeedsMs);
  loop.setTimer(kTimerUpdateCheck, kTimerUpdateCheckMs);
  loop.setTimer(kTimerClientScan, kTimerClientScanMs);
  loop.setTimer(kTimerLeftovers, kTimerLeftoversMs);
  loop.setTimer(kTimerUsagePing, kTimerUsagePingMs);
  return loop.run();
}

void App::onTimer(int timerId) {
  if (timerId == kTimerLeftovers) platform_.loop->killTimer(kTimerLeftovers);
}

}  // namespace varnok
