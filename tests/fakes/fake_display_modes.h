// Display modes a test sets.
#pragma once

#include <vector>

#include "platform/display_modes.h"

namespace varnok::test {

// Both calls return copies of the members, so a test may change them between calls; modes() starts
// out empty.
class FakeDisplayModes : public platform::DisplayModes {
 public:
  std::vector<platform::DisplayMode> modes() override { return modeList; }
  platform::DisplayMode desktop() override { return desktopMode; }

  std::vector<platform::DisplayMode> modeList;
  platform::DisplayMode desktopMode;
};

}  // namespace varnok::test
