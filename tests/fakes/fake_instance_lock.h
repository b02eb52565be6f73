// An instance name whose holder the test sets: claims answer as told and are recorded.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/instance_lock.h"

namespace varnok::test {

class FakeInstanceLock : public platform::InstanceLock {
 public:
  Claim claim(const std::string& name) override {
    claimed.push_back(name);
    return answer;
  }
  void release() override { ++releases; }
  bool activateHolder(const std::string& name) override {
    activated.push_back(name);
    return answer == Claim::HeldByOther;
  }
  void setActivationHandler(std::function<void()> handler) override { activationHandler = std::move(handler); }

  Claim answer = Claim::Acquired;
  std::vector<std::string> claimed;
  int releases = 0;
  std::vector<std::string> activated;
  std::function<void()> activationHandler;
};

}  // namespace varnok::test
