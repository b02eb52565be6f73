// The page files compiled into the executable as GResources under "/varnok/".
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>

#include "platform/resources.h"

namespace varnok::platform::linux_layer {

class GResourceResources : public Resources {
 public:
  // Also registers the files process-wide, so "resource:///varnok/..." addresses them.
  GResourceResources();
  std::optional<std::string> load(const std::string& relativePath) const override;

 private:
  GResource* resource_;
};

}  // namespace varnok::platform::linux_layer
