#include "platform/linux/gtk_simple_window.h"

#include <algorithm>
#include <string>

namespace varnok::platform::linux_layer {
namespace {

constexpr int kNormalFontPx = 13;
constexpr int kTitleFontPx = 22;
constexpr int kNoteLines = 2;

struct Place {
  int x, y, width, height;
};
constexpr Place kTitle{20, 14, 520, 32};
constexpr Place kStatus{20, 56, 520, 20};
constexpr Place kProgress{20, 82, 520, 18};
constexpr Place kDetail{20, 106, 520, 20};
constexpr Place kNote{20, 136, 520, 40};
// PLAY, Repair, Website, Exit: in the order of SimpleWindow::Button, which is also the order
// the focus takes them in (left to right on one row).
constexpr Place kButtons[] = {{20, 196, 150, 34}, {180, 196, 170, 34}, {360, 196, 90, 34}, {460, 196, 80, 34}};

// The family of the desktop's interface font ("Cantarell 11" gives "Cantarell").
std::string interfaceFontFamily() {
  gchar* name = nullptr;
  if (GtkSettings* settings = gtk_settings_get_default()) g_object_get(settings, "gtk-font-name", &name, nullptr);
  PangoFontDescription* font = pango_font_description_from_string(name ? name : "Sans");
  const char* family = pango_font_description_get_family(font);
  std::string result = family && *family ? family : "Sans";
  pango_font_description_free(font);
  g_free(name);
  return result;
}

// The font as a label attribute: a height in logical pixels, which GTK scales with the display.
PangoAttrList* fontAttributes(const std::string& family, int px, bool bold) {
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, family.c_str());
  pango_font_description_set_absolute_size(font, px * PANGO_SCALE);
  if (bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
  PangoAttrList* attributes = pango_attr_list_new();
  pango_attr_list_insert(attributes, pango_attr_font_desc_new(font));
  pango_font_description_free(font);
  return attributes;
}

// A label that never asks for more room than its place: `lines` lines, the last one cut with an
// ellipsis at its end. Its text is never read as markup.
GtkWidget* makeLabel(PangoAttrList* font, int lines = 1) {
  GtkWidget* widget = gtk_label_new(nullptr);
  GtkLabel* label = GTK_LABEL(widget);
  gtk_label_set_xalign(label, 0);
  gtk_label_set_yalign(label, 0);
  gtk_label_set_attributes(label, font);
  // The place's size request decides the width; the text alone would widen the window.
  gtk_label_set_max_width_chars(label, 1);
  gtk_label_set_ellipsize(label, PANGO_ELLIPSIZE_END);
  if (lines > 1) {
    // Measured without a width, a wrapping label would ask for the height of one word a line.
    gtk_label_set_line_wrap(label, TRUE);
    gtk_label_set_line_wrap_mode(label, PANGO_WRAP_WORD_CHAR);
    gtk_label_set_lines(label, lines);
  } else {
    gtk_label_set_single_line_mode(label, TRUE);
  }
  return widget;
}

void put(GtkWidget* fixed, GtkWidget* widget, const Place& place) {
  gtk_widget_set_size_request(widget, place.width, place.height);
  gtk_fixed_put(GTK_FIXED(fixed), widget, place.x, place.y);
}

void setText(GtkWidget* label, const std::string& text) {
  if (label) gtk_label_set_text(GTK_LABEL(label), text.c_str());
}

}  // namespace

GtkSimpleWindow::GtkSimpleWindow(GtkMainWindow& window) {
  GtkWidget* content = window.contentArea();
  if (!content) return;
  fixed_ = gtk_fixed_new();
  const std::string family = interfaceFontFamily();
  PangoAttrList* normal = fontAttributes(family, kNormalFontPx, false);
  PangoAttrList* title = fontAttributes(family, kTitleFontPx, true);

  title_ = makeLabel(title);
  put(fixed_, title_, kTitle);
  status_ = makeLabel(normal);
  put(fixed_, status_, kStatus);
  progress_ = gtk_progress_bar_new();
  put(fixed_, progress_, kProgress);
  detail_ = makeLabel(normal);
  put(fixed_, detail_, kDetail);
  note_ = makeLabel(normal, kNoteLines);
  put(fixed_, note_, kNote);
  for (int i = 0; i < 4; ++i) {
    // The button's own label, so that its text keeps the font and never widens the button.
    GtkWidget* button = gtk_button_new();
    GtkWidget* label = makeLabel(normal);
    gtk_label_set_xalign(GTK_LABEL(label), 0.5);
    gtk_label_set_yalign(GTK_LABEL(label), 0.5);
    gtk_container_add(GTK_CONTAINER(button), label);
    put(fixed_, button, kButtons[i]);
    g_signal_connect(button, "clicked", G_CALLBACK(&GtkSimpleWindow::onClicked), this);
    buttons_[i] = button;
  }
  pango_attr_list_unref(normal);
  pango_attr_list_unref(title);

  gtk_container_add(GTK_CONTAINER(content), fixed_);
  g_signal_connect(fixed_, "destroy", G_CALLBACK(&GtkSimpleWindow::onDestroyed), this);
  gtk_widget_show_all(fixed_);
  // Enter presses PLAY wherever the focus is not on another button.
  GtkWidget* play = buttons_[static_cast<int>(Button::Play)];
  gtk_widget_set_can_default(play, TRUE);
  gtk_window_set_default(window.gtkWindow(), play);
  show(SimpleWindowView{});
}

GtkSimpleWindow::~GtkSimpleWindow() {
  if (!fixed_) return;
  for (GtkWidget* button : buttons_) g_signal_handlers_disconnect_by_data(button, this);
  g_signal_handlers_disconnect_by_data(fixed_, this);
  gtk_widget_destroy(fixed_);
}

GtkButton* GtkSimpleWindow::button(Button which) const {
  GtkWidget* widget = buttons_[static_cast<int>(which)];
  return widget ? GTK_BUTTON(widget) : nullptr;
}

void GtkSimpleWindow::show(const SimpleWindowView& view) {
  if (!fixed_) return;
  setText(title_, view.title);
  setText(status_, view.status);
  setText(detail_, view.detail);
  setText(note_, view.note);
  const std::string* labels[] = {&view.playLabel, &view.repairLabel, &view.websiteLabel, &view.exitLabel};
  for (int i = 0; i < 4; ++i) setText(gtk_bin_get_child(GTK_BIN(buttons_[i])), *labels[i]);
  gtk_widget_set_sensitive(buttons_[static_cast<int>(Button::Play)], view.playEnabled);
  gtk_widget_set_sensitive(buttons_[static_cast<int>(Button::Repair)], view.repairEnabled);
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress_), std::clamp(view.progress, 0, 1000) / 1000.0);
}

void GtkSimpleWindow::onClicked(GtkButton* button, gpointer self) {
  auto* me = static_cast<GtkSimpleWindow*>(self);
  for (int i = 0; i < 4; ++i) {
    if (me->buttons_[i] != GTK_WIDGET(button)) continue;
    // A copy: the handler may end the launcher, and with it this object's handler.
    ButtonHandler handler = me->handler_;
    if (handler) handler(static_cast<Button>(i));
    return;
  }
}

void GtkSimpleWindow::onDestroyed(GtkWidget*, gpointer self) {
  auto* me = static_cast<GtkSimpleWindow*>(self);
  me->fixed_ = me->title_ = me->status_ = me->progress_ = me->detail_ = me->note_ = nullptr;
  for (GtkWidget*& button : me->buttons_) button = nullptr;
}

}  // namespace varnok::platform::linux_layer
