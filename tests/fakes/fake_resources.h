// Resources held in a map from relative path to bytes.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/resources.h"

namespace varnok::test {

class FakeResources : public platform::Resources {
 public:
  std::optional<std::string> load(const std::string& relativePath) const override {
    auto it = files.find(relativePath);
    if (it == files.end()) return std::nullopt;
    return it->second;
  }

  std::map<std::string, std::string> files;
};

}  // namespace varnok::test
