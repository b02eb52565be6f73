#include "platform/linux/gtk_splash.h"

#include <pango/pangocairo.h>

#include <algorithm>

namespace varnok::platform::linux_layer {
namespace {

constexpr char kTitle[] = "Varnok Launcher";
constexpr guint kRepaintMs = 100;
// Where the design's fonts are missing, fontconfig picks the family after the comma.
constexpr char kMarkFont[] = "Georgia, serif";
constexpr char kTextFont[] = "Segoe UI, sans";

// The logo's box and place.
constexpr int kLogoX = 40, kLogoY = 68, kLogoWidth = 190, kLogoHeight = 84;
// The bar's track and the two text lines.
constexpr int kTrackLeft = 40, kTrackTop = 196, kTrackBottom = 204;
constexpr int kStatusY = 146, kDetailY = 216;
// The skip button: below the detail line, right-aligned with the bar, in the splash's colours.
constexpr int kSkipMarginRight = 40, kSkipMarginBottom = 22;
constexpr char kSkipStyle[] =
    "button.varnok-skip { background: rgb(11, 28, 41); background-image: none; box-shadow: none;"
    " text-shadow: none; border: 1px solid rgb(29, 58, 66); border-radius: 4px; padding: 4px 14px;"
    " color: rgb(159, 192, 203); font-family: \"Segoe UI\", sans; font-size: 13px; }"
    " button.varnok-skip:hover, button.varnok-skip:focus { border-color: rgb(47, 230, 192);"
    " color: rgb(223, 247, 243); }";

void setColour(cairo_t* cr, int r, int g, int b) { cairo_set_source_rgb(cr, r / 255.0, g / 255.0, b / 255.0); }

// One line of text with its top left corner at (x, y). Where the desktop's stand-in font is
// wider than the design's and the line would pass `maxWidth`, it is set smaller (down to 70 %).
void drawText(cairo_t* cr, const std::string& text, const char* family, int pixels, PangoWeight weight, double x,
              double y, int maxWidth = 0) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string(family);
  pango_font_description_set_absolute_size(font, pixels * PANGO_SCALE);
  pango_font_description_set_weight(font, weight);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, text.c_str(), -1);
  int width = 0;
  pango_layout_get_pixel_size(layout, &width, nullptr);
  if (maxWidth > 0 && width > maxWidth) {
    // A little under the exact ratio: hinting rounds glyph widths up.
    const double scale = std::max(0.7, 0.96 * maxWidth / width);
    // For maxWidth 400 and a text 500 wide the scale is 0.96 * 400 / 500 = 0.768, so 15 pixels
    // become 11.52. A text 800 wide would need 0.48: the scale stops at 0.7 and the ellipsis cuts
    // the rest.
    pango_font_description_set_absolute_size(font, pixels * scale * PANGO_SCALE);
    // The layout holds its own copy of the description, so the new size counts only once it is set
    // again.
    pango_layout_set_font_description(layout, font);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    pango_layout_set_width(layout, maxWidth * PANGO_SCALE);
  }
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
}

// The primary monitor, or the first one when the display names none (a bare X server).
GdkRectangle primaryMonitorArea() {
  // Without a monitor the area equals the splash itself, so centring in it gives position (0, 0).
  GdkRectangle area{0, 0, kSplashWidth, kSplashHeight};
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return area;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) gdk_monitor_get_geometry(monitor, &area);
  return area;
}

}  // namespace

GtkSplash::~GtkSplash() {
  // The timer and the draw handler hold a raw pointer to this object, so both must be gone before
  // it is.
  close();
  if (logo_) g_object_unref(logo_);
}

void GtkSplash::show(std::function<SplashFrame()> frame, const std::string& logoFile, std::function<void()> onSkip) {
  close();
  frame_ = std::move(frame);
  onSkip_ = std::move(onSkip);
  if (logoFile != logoFile_) {
    logoFile_ = logoFile;
    logoTried_ = false;
    if (logo_) g_object_unref(logo_);
    logo_ = nullptr;
  }

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, kTitle);
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_keep_above(window, TRUE);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
  gtk_window_set_default_size(window, kSplashWidth, kSplashHeight);
  const GdkRectangle area = primaryMonitorArea();
  gtk_window_move(window, area.x + (area.width - kSplashWidth) / 2, area.y + (area.height - kSplashHeight) / 2);
  // It stands for the launcher until the update ends: closing it is not the player's to do.
  g_signal_connect(window_, "delete-event", G_CALLBACK(gtk_true), nullptr);

  GtkWidget* canvas = gtk_drawing_area_new();
  gtk_widget_set_size_request(canvas, kSplashWidth, kSplashHeight);
  g_signal_connect(canvas, "draw", G_CALLBACK(&GtkSplash::onDraw), this);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), canvas);

  skipButton_ = gtk_button_new_with_label("");
  gtk_widget_set_halign(skipButton_, GTK_ALIGN_END);
  gtk_widget_set_valign(skipButton_, GTK_ALIGN_END);
  gtk_widget_set_margin_end(skipButton_, kSkipMarginRight);
  gtk_widget_set_margin_bottom(skipButton_, kSkipMarginBottom);
  GtkStyleContext* style = gtk_widget_get_style_context(skipButton_);
  gtk_style_context_add_class(style, "varnok-skip");
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kSkipStyle, -1, nullptr);
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  g_signal_connect(skipButton_, "clicked", G_CALLBACK(&GtkSplash::onSkipClicked), this);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), skipButton_);

  gtk_container_add(GTK_CONTAINER(window_), overlay);
  gtk_widget_set_no_show_all(skipButton_, TRUE);  // it shows when the frame offers a skip
  gtk_widget_show_all(window_);
  followSkip(frame_ ? frame_().skipLabel : std::string());
  repaintSource_ = g_timeout_add(kRepaintMs, &GtkSplash::onRepaintTick, this);
}

void GtkSplash::close() {
  if (repaintSource_) g_source_remove(repaintSource_);
  repaintSource_ = 0;
  if (window_) gtk_widget_destroy(window_);
  window_ = nullptr;
  skipButton_ = nullptr;
  frame_ = nullptr;
  onSkip_ = nullptr;
}

void GtkSplash::followSkip(const std::string& label) {
  if (!skipButton_) return;
  if (label.empty()) {
    gtk_widget_hide(skipButton_);
    return;
  }
  const char* shown = gtk_button_get_label(GTK_BUTTON(skipButton_));
  if (!shown || label != shown) gtk_button_set_label(GTK_BUTTON(skipButton_), label.c_str());
  gtk_widget_show(skipButton_);
}

void GtkSplash::onSkipClicked(GtkButton*, gpointer self) {
  auto* me = static_cast<GtkSplash*>(self);
  gtk_widget_hide(me->skipButton_);  // once is enough; the frame says whether it comes back
  // A copy: the callback may close this splash, which drops the original.
  if (std::function<void()> skip = me->onSkip_) skip();
}

gboolean GtkSplash::onRepaintTick(gpointer self) {
  auto* me = static_cast<GtkSplash*>(self);
  if (me->frame_) me->followSkip(me->frame_().skipLabel);
  if (me->window_) gtk_widget_queue_draw(me->window_);
  return G_SOURCE_CONTINUE;
}

gboolean GtkSplash::onDraw(GtkWidget* widget, cairo_t* cr, gpointer self) {
  static_cast<GtkSplash*>(self)->paint(cr, gtk_widget_get_allocated_width(widget));
  return TRUE;
}

GdkPixbuf* GtkSplash::logo() {
  if (logoTried_) return logo_;
  // Set before loading, so that a file that fails is not read again on every repaint.
  logoTried_ = true;
  GdkPixbuf* image = logoFile_.empty() ? nullptr : gdk_pixbuf_new_from_file(logoFile_.c_str(), nullptr);
  if (!image) return nullptr;
  const int width = gdk_pixbuf_get_width(image), height = gdk_pixbuf_get_height(image);
  // The smaller ratio keeps the whole image in the box: 380 x 84 gives min(0.5, 1) = 0.5, hence
  // 190 x 42. Small images are enlarged the same way.
  const double scale = std::min(static_cast<double>(kLogoWidth) / width, static_cast<double>(kLogoHeight) / height);
  const int scaledWidth = static_cast<int>(width * scale), scaledHeight = static_cast<int>(height * scale);
  // A very thin image can round down to nothing: 1 x 400 scales by 0.21 to a width of 0. logo_
  // then stays null and paint() draws the mark instead.
  if (scaledWidth > 0 && scaledHeight > 0)
    logo_ = gdk_pixbuf_scale_simple(image, scaledWidth, scaledHeight, GDK_INTERP_HYPER);
  g_object_unref(image);
  return logo_;
}

void GtkSplash::paintMark(cairo_t* cr) {
  cairo_move_to(cr, 40, 96);
  cairo_line_to(cr, 47, 103);
  cairo_line_to(cr, 40, 110);
  cairo_line_to(cr, 33, 103);
  cairo_close_path(cr);
  setColour(cr, 47, 230, 192);
  cairo_fill(cr);
  setColour(cr, 223, 247, 243);
  drawText(cr, "VARNOK", kMarkFont, 30, PANGO_WEIGHT_HEAVY, 58, 86);
}

void GtkSplash::paint(cairo_t* cr, int width) {
  // Asked once per paint, so the texts and the bar show the same state.
  const SplashFrame frame = frame_ ? frame_() : SplashFrame{};

  setColour(cr, 7, 13, 20);
  cairo_paint(cr);
  setColour(cr, 29, 58, 66);
  cairo_set_line_width(cr, 1);
  // The half pixel puts the 1 pixel line on pixel centres; on whole coordinates it would blur over
  // two.
  cairo_rectangle(cr, 0.5, 0.5, width - 1, kSplashHeight - 1);
  cairo_stroke(cr);

  if (GdkPixbuf* image = logo()) {
    const int y = kLogoY + (kLogoHeight - gdk_pixbuf_get_height(image)) / 2;
    gdk_cairo_set_source_pixbuf(cr, image, kLogoX, y);
    cairo_paint(cr);
  } else {
    paintMark(cr);
  }

  setColour(cr, 159, 192, 203);
  drawText(cr, frame.status, kTextFont, 15, PANGO_WEIGHT_SEMIBOLD, 40, kStatusY, width - 80);

  const int trackWidth = width - 2 * kTrackLeft;
  setColour(cr, 11, 28, 41);
  cairo_rectangle(cr, kTrackLeft, kTrackTop, trackWidth, kTrackBottom - kTrackTop);
  cairo_fill(cr);
  const double fraction = std::clamp(frame.fraction, 0.0, 1.0);
  // fraction is clamped first because it is the upper bound here, which also keeps the filled part
  // from going negative. With a track of 400, fillFrom 0.25 and fraction 0.5, the fill starts 100
  // into the track and is 100 wide.
  const int from = static_cast<int>(trackWidth * std::clamp(frame.fillFrom, 0.0, fraction));
  const int filled = static_cast<int>(trackWidth * fraction) - from;
  if (filled > 0) {
    const int left = kTrackLeft + from;
    // The gradient spans the filled part, not the track, so both end colours show at any length.
    cairo_pattern_t* gradient = cairo_pattern_create_linear(left, 0, left + filled, 0);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 47 / 255.0, 230 / 255.0, 192 / 255.0);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 21 / 255.0, 185 / 255.0, 214 / 255.0);
    cairo_set_source(cr, gradient);
    cairo_rectangle(cr, left, kTrackTop, filled, kTrackBottom - kTrackTop);
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);
  }

  setColour(cr, 95, 151, 166);
  drawText(cr, frame.detail, kTextFont, 15, PANGO_WEIGHT_SEMIBOLD, 40, kDetailY, width - 80);
}

}  // namespace varnok::platform::linux_layer
