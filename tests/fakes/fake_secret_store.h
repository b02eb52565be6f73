// An in-memory secret store. `unavailable` makes it answer like a session without a store;
// `failStore` makes it refuse to keep new items.
#pragma once

#include <map>
#include <string>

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
  bool store(const std::string& name, const std::string& value) override {
    if (unavailable || failStore) return false;
    items[name] = value;
    return true;
  }

  std::map<std::string, std::string> items;
  bool unavailable = false;
  bool failStore = false;
  int lookups = 0;
};

}  // namespace varnok::test
