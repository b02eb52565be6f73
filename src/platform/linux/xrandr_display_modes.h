// The primary output's modes through XRandR: the output marked primary, else the first
// connected one. A mode's rate is its dot clock over its total pixels per frame, rounded to a
// whole Hz; a screen of depth 24 or 32 counts as 32 bits per pixel. Each query opens a
// connection of its own ($DISPLAY), so that a display that went away gives an empty answer.
#pragma once

#include "platform/display_modes.h"

namespace varnok::platform::linux_layer {

class XrandrDisplayModes : public DisplayModes {
 public:
  // Empty without an X display or RandR.
  std::vector<DisplayMode> modes() override;
  // The primary output's current mode; all zero without one.
  DisplayMode desktop() override;
};

}  // namespace varnok::platform::linux_layer
