// The small window that stands in for the launcher while it replaces its own executable.
#pragma once

#include <functional>
#include <string>

namespace varnok::platform {

// What the splash shows at one repaint.
struct SplashFrame {
  std::string status;     // the line under the logo
  std::string detail;     // the line under the bar
  double fraction = 0;    // of the bar, 0 ... 1: where the fill ends
  double fillFrom = 0;    // where it starts (a segment that slides along the track)
  // While not empty, a button with this text at the bottom right; pressing it calls the onSkip
  // given to show().
  std::string skipLabel{};
};

class Splash {
 public:
  virtual ~Splash() = default;
  // Shows the splash (480 x 300, undecorated, above other windows, centred on the primary
  // monitor, titled "Varnok Launcher") and repaints it every 100 ms from `frame`, called on the UI
  // thread. The logo comes from `logoFile` (PNG); without it the splash draws its own mark. The
  // frame's skip button calls `onSkip` on the UI thread (may be empty when no frame offers one).
  // A second show replaces the first.
  virtual void show(std::function<SplashFrame()> frame, const std::string& logoFile,
                    std::function<void()> onSkip) = 0;
  // Closes it; nothing when none is shown. UI thread only.
  virtual void close() = 0;
};

}  // namespace varnok::platform
