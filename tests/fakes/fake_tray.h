// A tray icon that records its tooltips and lets the test pick menu items.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/tray.h"

namespace varnok::test {

// Lets a test watch and steer code that owns a tray icon. A successful add and every setTooltip
// append to one tooltips list, in call order. Clear addResult beforehand to have add refused; fire
// passes an event to the stored handler and does nothing while there is none.
class FakeTray : public platform::Tray {
 public:
  void setEventHandler(EventHandler h) override { handler = std::move(h); }
  void setMenuLabels(const std::string& open, const std::string& exit) override { labels = {open, exit}; }
  bool add(const std::string& tooltip) override {
    ++adds;
    // A refused add is still counted, but leaves present and tooltips alone.
    if (!addResult) return false;
    present = true;
    tooltips.push_back(tooltip);
    return true;
  }
  void remove() override {
    present = false;
    ++removes;
  }
  void setTooltip(const std::string& tooltip) override { tooltips.push_back(tooltip); }

  void fire(Event event) {
    if (handler) handler(event);
  }

  EventHandler handler;
  std::pair<std::string, std::string> labels{"Open launcher", "Exit"};
  bool addResult = true;
  bool present = false;
  int adds = 0;
  int removes = 0;
  std::vector<std::string> tooltips;
};

}  // namespace varnok::test
