// Where the embedded site pane may go: its own page stays on the site (and about: pages), any
// other web address opens in the default browser, other schemes go nowhere. The frames inside a
// site page (a video, a captcha, a payment form) may show any web address: the site chose to
// embed them, its own Content-Security-Policy is the place to limit them, and they run in their
// own origins. No window opens from the pane.
#pragma once

#include <string>

#include "host/page_host.h"

namespace varnok::host {

// `siteOrigin` is "https://" + the site host.
NavigationPolicy paneNavigationPolicy(const std::string& siteOrigin);

}  // namespace varnok::host
