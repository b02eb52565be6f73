// An in-memory secret store. `unavailable` makes it answer like a session without a store (or a
// keyring prompt that was cancelled); `failStore` makes it refuse to keep new items. With
// `holdAnswers` the asynchronous calls wait, like a keyring asking for its password, until
// answerHeld(); they answer by the flags as they are then.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/secret_store.h"

namespace varnok::test {

class FakeSecretStore : public platform::SecretStore {
 public:
  Result lookup(const std::string& name, std::string& value) override {
    ++lookups;
    if (unavailable) return Result::Unavailable;
    auto it = items.find(name);
    if (it == items.end()) return Result::NotFound;
    value = it->second;
    return Result::Found;
  }
  void lookupAsync(const std::string& name, LookupDone done) override {
    answer([this, name, done = std::move(done)] {
      std::string value;
      Result result = lookup(name, value);
      done(result, value);
    });
  }
  void storeAsync(const std::string& name, const std::string& value, StoreDone done) override {
    answer([this, name, value, done = std::move(done)] {
      const bool stored = !unavailable && !failStore;
      if (stored) items[name] = value;
      done(stored);
    });
  }
  bool remove(const std::string& name) override {
    ++removals;
    if (unavailable) return false;
    items.erase(name);
    return true;
  }

  // Answers the held calls in the order they came; calls they make meanwhile are held again.
  void answerHeld() {
    auto calls = std::move(held);
    held.clear();
    for (auto& call : calls) call();
  }

  std::map<std::string, std::string> items;
  bool unavailable = false;
  bool failStore = false;
  bool holdAnswers = false;
  std::vector<std::function<void()>> held;
  int lookups = 0;
  int removals = 0;

 private:
  void answer(std::function<void()> call) {
    if (holdAnswers)
      held.push_back(std::move(call));
    else
      call();
  }
};

}  // namespace varnok::test
