#include "platform/linux/xrandr_display_modes.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cmath>
#include <memory>

namespace varnok::platform::linux_layer {

namespace {

// Xlib's default error handler ends the process; an output that goes while it is asked about
// (a monitor unplugged) must only give an empty answer. The handler is process-wide and is put
// back when the query ends.
class QuietErrors {
 public:
  QuietErrors() : previous_(XSetErrorHandler([](Display*, XErrorEvent*) { return 0; })) {}
  ~QuietErrors() { XSetErrorHandler(previous_); }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  XErrorHandler previous_;
};

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
struct ResourcesFree {
  void operator()(XRRScreenResources* resources) const { XRRFreeScreenResources(resources); }
};
struct OutputFree {
  void operator()(XRROutputInfo* output) const { XRRFreeOutputInfo(output); }
};
struct CrtcFree {
  void operator()(XRRCrtcInfo* crtc) const { XRRFreeCrtcInfo(crtc); }
};
using OutputPtr = std::unique_ptr<XRROutputInfo, OutputFree>;

// The primary output's modes and its current one.
struct PrimaryOutput {
  std::vector<DisplayMode> modes;
  DisplayMode current;
};

DisplayMode modeOf(const XRRModeInfo& info, int bitsPerPixel) {
  DisplayMode mode;
  mode.width = static_cast<int>(info.width);
  mode.height = static_cast<int>(info.height);
  mode.bitsPerPixel = bitsPerPixel;
  mode.refreshHz = refreshHzOf(info.dotClock, info.hTotal, info.vTotal, info.modeFlags);
  return mode;
}

const XRRModeInfo* findMode(const XRRScreenResources& resources, RRMode id) {
  for (int i = 0; i < resources.nmode; ++i)
    if (resources.modes[i].id == id) return &resources.modes[i];
  return nullptr;
}

OutputPtr primaryOutput(Display* display, Window root, XRRScreenResources* resources) {
  const RROutput primary = XRRGetOutputPrimary(display, root);
  if (primary != None) {
    OutputPtr output(XRRGetOutputInfo(display, resources, primary));
    if (output && output->connection == RR_Connected) return output;
  }
  for (int i = 0; i < resources->noutput; ++i) {
    OutputPtr output(XRRGetOutputInfo(display, resources, resources->outputs[i]));
    if (output && output->connection == RR_Connected) return output;
  }
  return nullptr;
}

PrimaryOutput queryPrimaryOutput() {
  PrimaryOutput result;
  QuietErrors quiet;  // outlives the connection, whose close delivers what errors are left
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) return result;
  int eventBase = 0, errorBase = 0;
  if (!XRRQueryExtension(display.get(), &eventBase, &errorBase)) return result;
  const Window root = DefaultRootWindow(display.get());
  const int depth = DefaultDepth(display.get(), DefaultScreen(display.get()));
  const int bitsPerPixel = depth == 24 || depth == 32 ? 32 : depth;

  // What the server knows already; only a server that has not looked at its outputs yet is
  // made to probe them, which can take a moment.
  std::unique_ptr<XRRScreenResources, ResourcesFree> resources(XRRGetScreenResourcesCurrent(display.get(), root));
  if (!resources || resources->nmode == 0) resources.reset(XRRGetScreenResources(display.get(), root));
  if (!resources) return result;
  OutputPtr output = primaryOutput(display.get(), root, resources.get());
  if (!output) return result;
  for (int i = 0; i < output->nmode; ++i)
    if (const XRRModeInfo* info = findMode(*resources, output->modes[i]))
      result.modes.push_back(modeOf(*info, bitsPerPixel));
  if (output->crtc != None) {
    std::unique_ptr<XRRCrtcInfo, CrtcFree> crtc(XRRGetCrtcInfo(display.get(), resources.get(), output->crtc));
    if (crtc && crtc->mode != None)
      if (const XRRModeInfo* info = findMode(*resources, crtc->mode)) result.current = modeOf(*info, bitsPerPixel);
  }
  return result;
}

}  // namespace

int refreshHzOf(std::uint64_t dotClock, unsigned hTotal, unsigned vTotal, std::uint64_t modeFlags) {
  double linesPerPass = static_cast<double>(vTotal);
  if (modeFlags & RR_DoubleScan) linesPerPass *= 2;
  if (modeFlags & RR_Interlace) linesPerPass /= 2;
  const double pixelsPerPass = static_cast<double>(hTotal) * linesPerPass;
  return pixelsPerPass > 0 ? static_cast<int>(std::lround(static_cast<double>(dotClock) / pixelsPerPass)) : 0;
}

std::vector<DisplayMode> XrandrDisplayModes::modes() { return queryPrimaryOutput().modes; }

DisplayMode XrandrDisplayModes::desktop() { return queryPrimaryOutput().current; }

}  // namespace varnok::platform::linux_layer
