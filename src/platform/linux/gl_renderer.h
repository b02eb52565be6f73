// Whether the desktop's OpenGL is drawn by the graphics card or by the processor. Compositing a
// flat page through a software renderer costs memory and start-up time and buys nothing, so the
// page view turns it off there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnok::platform::linux_layer {

enum class Rendering { Hardware, Software };

// The GL_RENDERER text of a GL context on the default display; nullopt when no context can be
// made (no GL, no display). Needs GTK initialised; the context is gone when it returns.
std::optional<std::string> glRendererName();

// llvmpipe, softpipe and swrast (Mesa's software renderers), in any case.
bool isSoftwareRenderer(std::string_view renderer);

// Software when this user may open no graphics device (no DRM render node, no device of the
// vendor driver), or the renderer is a software one or cannot be
// determined.
Rendering detectRendering();

}  // namespace varnok::platform::linux_layer
