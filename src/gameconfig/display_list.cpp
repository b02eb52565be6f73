/*
 * Turns the display's raw mode list into the sizes and rates the page offers. groupDisplayModes
 * filters, sorts and removes duplicates by way of ordered containers, and modesJson keeps the
 * order it is given.
 */
#include "gameconfig/display_list.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <utility>

namespace varnok::gameconfig {

std::vector<DisplaySize> groupDisplayModes(const std::vector<platform::DisplayMode>& modes) {
  // Pairs compare by width first, so 1920 × 1200 comes before 1920 × 1080; the set drops a
  // repeated rate.
  std::map<std::pair<int, int>, std::set<int, std::greater<int>>, std::greater<std::pair<int, int>>> bySize;
  const std::size_t count = std::min(modes.size(), kMaxDisplayModes);
  for (std::size_t i = 0; i < count; ++i) {
    const platform::DisplayMode& mode = modes[i];
    if (mode.bitsPerPixel != 32 || mode.width < 800 || mode.height < 600) continue;
    // The entry is made before the rate is looked at, so a size with no rate above 1 Hz is still
    // offered, with an empty list.
    auto& rates = bySize[{mode.width, mode.height}];
    if (mode.refreshHz > 1) rates.insert(mode.refreshHz);
  }
  std::vector<DisplaySize> sizes;
  for (const auto& [size, rates] : bySize) sizes.push_back({size.first, size.second, {rates.begin(), rates.end()}});
  return sizes;
}

nlohmann::json modesJson(const std::vector<DisplaySize>& sizes) {
  nlohmann::json list = nlohmann::json::array();
  for (const DisplaySize& size : sizes) list.push_back({{"w", size.width}, {"h", size.height}, {"hz", size.rates}});
  return list;
}

nlohmann::json desktopJson(const platform::DisplayMode& desktop) {
  return {{"w", desktop.width}, {"h", desktop.height}, {"hz", desktop.refreshHz <= 1 ? 0 : desktop.refreshHz}};
}

}  // namespace varnok::gameconfig
