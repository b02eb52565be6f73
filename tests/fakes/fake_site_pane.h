// A SitePane that records what it is asked to do, and fails its page process on demand.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/site_pane.h"

namespace varnok::test {

class FakeSitePane : public platform::SitePane {
 public:
  void place(const platform::PaneRect& area) override { placed.push_back(area); }
  void setVisible(bool v) override {
    visible = v;
    visibilityChanges.push_back(v);
  }
  void navigate(const std::string& uri) override { navigated.push_back(uri); }
  void reload() override { ++reloads; }
  void setFailureHandler(FailureHandler handler) override { failureHandler = std::move(handler); }
  void clearSiteCookies(const std::string& host) override { clearedHosts.push_back(host); }

  void fail(int kind) {
    if (failureHandler) failureHandler({kind, 0, {}});
  }

  std::vector<platform::PaneRect> placed;
  std::optional<bool> visible;  // unset until first shown or hidden
  std::vector<bool> visibilityChanges;
  std::vector<std::string> navigated;
  int reloads = 0;
  std::vector<std::string> clearedHosts;
  FailureHandler failureHandler;
};

}  // namespace varnok::test
