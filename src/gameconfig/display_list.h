// The display modes the settings page offers: 32-bit modes of at least 800 × 600, one entry per
// size with its refresh rates, largest sizes and rates first.
#pragma once

#include <cstddef>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/display_modes.h"

namespace varnok::gameconfig {

// The system is asked for no more modes than this.
inline constexpr std::size_t kMaxDisplayModes = 4096;

struct DisplaySize {
  int width = 0;
  int height = 0;
  std::vector<int> rates;  // above 1 Hz, each once, largest first
};

// Grouped by size, ordered by width, then height, largest first.
std::vector<DisplaySize> groupDisplayModes(const std::vector<platform::DisplayMode>& modes);

// [{"w", "h", "hz": [...]}, ...] and {"w", "h", "hz"} (a rate of 0 or 1 given as 0).
nlohmann::json modesJson(const std::vector<DisplaySize>& sizes);
nlohmann::json desktopJson(const platform::DisplayMode& desktop);

}  // namespace varnok::gameconfig
