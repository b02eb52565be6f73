// The primary output's modes through XRandR: the output marked primary, else the first
// connected one. A mode's rate is its dot clock over its total pixels per frame, rounded to a
// whole Hz; a screen of depth 24 or 32 counts as 32 bits per pixel. Each query opens a
// connection of its own ($DISPLAY), so that a display that went away gives an empty answer.
#pragma once

#include <cstdint>

#include "platform/display_modes.h"

namespace varnok::platform::linux_layer {

// The vertical rate of a mode, rounded to a whole Hz (0 when its totals are 0): the dot clock over
// the pixels of one vertical pass. An interlaced mode (RandR's RR_Interlace in `modeFlags`) shows
// half its lines in each pass, a double-scanned one (RR_DoubleScan) every line twice.
int refreshHzOf(std::uint64_t dotClock, unsigned hTotal, unsigned vTotal, std::uint64_t modeFlags);

class XrandrDisplayModes : public DisplayModes {
 public:
  // Empty without an X display or RandR.
  std::vector<DisplayMode> modes() override;
  // The primary output's current mode; all zero without one.
  DisplayMode desktop() override;
};

}  // namespace varnok::platform::linux_layer
