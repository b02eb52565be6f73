#include "selfupdate/splash_state.h"

#include <algorithm>

#include "base/number_text.h"
#include "base/product.h"

namespace varnok::selfupdate {

std::string versionText(std::int32_t build) { return base::product::launcherVersionText(build); }

platform::SplashFrame splashFrame(const SplashState& state) {
  const std::int64_t downloaded = state.downloaded.load();
  const std::int64_t total = state.total.load();
  platform::SplashFrame frame;
  frame.fraction = total > 0 ? std::min(1.0, static_cast<double>(downloaded) / static_cast<double>(total)) : 0.0;
  const bool failed = state.failed.load();
  if (!failed && !state.skipped.load()) frame.skipLabel = state.laterText;
  frame.status = failed ? "Update failed \u2014 continuing with the current version\u2026"
                        : "Updating launcher to v" + state.versionText + "\u2026";
  if (failed && !state.detail.empty()) {
    frame.detail = state.detail;
  } else {
    frame.detail = std::to_string(static_cast<int>(frame.fraction * 100)) + "%  \u00b7  " +
                   base::fixedDecimal(downloaded / 1048576.0, 1) + " / " + base::fixedDecimal(total / 1048576.0, 1) +
                   " MB";
  }
  return frame;
}

}  // namespace varnok::selfupdate
