/*
 * Renders the icon afresh on each call: both public functions get an in-memory cairo surface from
 * drawSurface, convert it to a pixbuf or to PNG bytes, and destroy it themselves. Nothing is
 * cached or shared between calls.
 */
#include "platform/linux/app_icon.h"

#include <cairo.h>
#include <gdk/gdk.h>

#include <cmath>

namespace varnok::platform::linux_layer {
namespace {

// Adds only the four corner arcs, clockwise from the top right; cairo joins each arc to the last
// with a straight line, which makes the sides. The new sub-path keeps a line from an earlier point
// out of the shape.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Drawn on a 256-unit square whatever the pixel size.
void draw(cairo_t* cr, int size) {
  cairo_scale(cr, size / 256.0, size / 256.0);

  cairo_pattern_t* background = cairo_pattern_create_linear(0, 0, 0, 256);
  cairo_pattern_add_color_stop_rgb(background, 0, 24 / 255.0, 44 / 255.0, 64 / 255.0);
  cairo_pattern_add_color_stop_rgb(background, 1, 7 / 255.0, 13 / 255.0, 20 / 255.0);
  roundedRect(cr, 8, 8, 240, 240, 48);
  cairo_set_source(cr, background);
  // The path is kept because the border below strokes the same outline.
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(background);
  cairo_set_source_rgba(cr, 212 / 255.0, 175 / 255.0, 55 / 255.0, 0.85);
  cairo_set_line_width(cr, 6);
  cairo_stroke(cr);

  cairo_pattern_t* gold = cairo_pattern_create_linear(0, 64, 0, 204);
  cairo_pattern_add_color_stop_rgb(gold, 0, 250 / 255.0, 218 / 255.0, 128 / 255.0);
  cairo_pattern_add_color_stop_rgb(gold, 1, 186 / 255.0, 136 / 255.0, 40 / 255.0);
  cairo_move_to(cr, 60, 64);
  cairo_line_to(cr, 128, 200);
  cairo_line_to(cr, 196, 64);
  cairo_set_line_width(cr, 30);
  // The mitre gives the V a sharp tip, about 34 units below the corner point (y near 234), still
  // inside the border.
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
  cairo_set_source(cr, gold);
  cairo_stroke(cr);
  cairo_pattern_destroy(gold);
}

cairo_surface_t* drawSurface(int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  // On failure cairo returns an error surface, not null, so the status is tested and the surface
  // still destroyed.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_t* cr = cairo_create(surface);
  draw(cr, size);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return surface;
}

// Cairo delivers the PNG in pieces, so each is appended to the string behind `closure`.
cairo_status_t appendPng(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

GdkPixbuf* appIconPixbuf(int size) {
  cairo_surface_t* surface = drawSurface(size);
  if (!surface) return nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
  cairo_surface_destroy(surface);
  return pixbuf;
}

std::string appIconPng(int size) {
  cairo_surface_t* surface = drawSurface(size);
  if (!surface) return {};
  std::string png;
  // A failed write may leave part of an image, so it is cleared to keep empty as the failure
  // result.
  if (cairo_surface_write_to_png_stream(surface, &appendPng, &png) != CAIRO_STATUS_SUCCESS) png.clear();
  cairo_surface_destroy(surface);
  return png;
}

}  // namespace varnok::platform::linux_layer
