// The primary display's modes, as the game's settings editor offers them.
#pragma once

#include <vector>

namespace varnok::platform {

struct DisplayMode {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;
  int refreshHz = 0;  // 0 when the display does not say
};

class DisplayModes {
 public:
  virtual ~DisplayModes() = default;
  // Every mode of the primary display; empty when there is none to ask.
  virtual std::vector<DisplayMode> modes() = 0;
  // The mode the desktop runs in now; all zero when there is none to ask.
  virtual DisplayMode desktop() = 0;
};

}  // namespace varnok::platform
