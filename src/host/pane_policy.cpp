#include "host/pane_policy.h"

namespace varnok::host {

NavigationPolicy paneNavigationPolicy(const std::string& siteOrigin) {
  auto onSite = [siteOrigin](const std::string& uri) {
    if (uri.starts_with("about:") || isOnOrigin(uri, siteOrigin)) return Navigation::Allow;
    return isWebUrl(uri) ? Navigation::OpenInBrowser : Navigation::Cancel;
  };
  auto inFrame = [](const std::string& uri) {
    return uri.starts_with("about:") || isWebUrl(uri) ? Navigation::Allow : Navigation::Cancel;
  };
  return {onSite, inFrame, &decideNewWindow};
}

}  // namespace varnok::host
