// Files compiled into the executable (the page, its assets and the sample feeds).
#pragma once

#include <optional>
#include <string>

namespace varnok::platform {

class Resources {
 public:
  virtual ~Resources() = default;
  // The bytes stored under a relative path such as "ui/launcher.html"; nullopt when absent.
  virtual std::optional<std::string> load(const std::string& relativePath) const = 0;
};

}  // namespace varnok::platform
