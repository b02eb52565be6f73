#include "platform/linux/gl_renderer.h"

#include <epoxy/gl.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstring>

#include "platform/linux/gobject_ptr.h"

namespace varnok::platform::linux_layer {
namespace {

// A graphics device node this user may open (a DRM render node, or the vendor driver's device).
bool mayHaveGpu() {
  if (g_access("/dev/nvidia0", R_OK | W_OK) == 0) return true;  // the vendor driver without DRM
  GDir* dri = g_dir_open("/dev/dri", 0, nullptr);
  if (!dri) return false;
  bool found = false;
  while (const gchar* name = g_dir_read_name(dri)) {
    if (!g_str_has_prefix(name, "renderD")) continue;
    gchar* path = g_build_filename("/dev/dri", name, nullptr);
    found = found || g_access(path, R_OK | W_OK) == 0;
    g_free(path);
  }
  g_dir_close(dri);
  return found;
}

}  // namespace

std::optional<std::string> glRendererName() {
  // A context needs a window of the display; an unmapped one is enough and is never shown.
  GtkWidget* probe = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_widget_realize(probe);
  std::optional<std::string> name;
  GError* error = nullptr;
  GObjectPtr<GdkGLContext> context{gdk_window_create_gl_context(gtk_widget_get_window(probe), &error)};
  if (context && gdk_gl_context_realize(context.get(), &error)) {
    gdk_gl_context_make_current(context.get());
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (text && *text) name = text;
    gdk_gl_context_clear_current();
  }
  if (error) g_error_free(error);
  context.reset();
  gtk_widget_destroy(probe);
  return name;
}

bool isSoftwareRenderer(std::string_view renderer) {
  gchar* lower = g_ascii_strdown(renderer.data(), static_cast<gssize>(renderer.size()));
  bool software = false;
  for (const char* name : {"llvmpipe", "softpipe", "swrast"}) software = software || std::strstr(lower, name);
  g_free(lower);
  return software;
}


Rendering detectRendering() {
  // No graphics device this user may open: nothing but a software renderer can draw, and the
  // GL probe (some 65 ms and the renderer's code loaded into this process) is not needed.
  if (!mayHaveGpu()) return Rendering::Software;
  std::optional<std::string> renderer = glRendererName();
  return renderer && !isSoftwareRenderer(*renderer) ? Rendering::Hardware : Rendering::Software;
}

}  // namespace varnok::platform::linux_layer
