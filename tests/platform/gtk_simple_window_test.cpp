// The simple launcher's window under X11: the main window in its simple form, the controls at
// their places in the interface font, the views it is shown, its buttons' clicks.
#include "platform/linux/gtk_simple_window.h"

// gtest first: the X11 headers define None, Bool and Status as macros.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "main_context_pump.h"

namespace varnok::platform::linux_layer {
namespace {

using Button = SimpleWindow::Button;
using test::pumpFor;
using test::pumpUntil;

// Works only while the button's child is a plain GtkLabel; a button holding an image or a box
// would fail the cast.
std::string buttonText(GtkButton* button) { return gtk_label_get_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(button)))); }

// The allocation is in GTK's logical pixels, relative to the window the widget draws in, so its
// numbers stay the same at every display scale.
GtkAllocation allocationOf(GtkWidget* widget) {
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  return allocation;
}

// The font a label's attributes give it.
PangoFontDescription* fontOf(GtkLabel* label) {
  // The iterator starts at the attributes' first range, so this reads the font that applies from
  // the first character on. The caller frees the returned description.
  PangoAttrIterator* it = pango_attr_list_get_iterator(gtk_label_get_attributes(label));
  PangoFontDescription* font = pango_font_description_new();
  // Pango sets the family here without copying it out of the label's attributes, so the
  // description must not be used after the label's attribute list is replaced or freed.
  pango_attr_iterator_get_font(it, font, nullptr, nullptr);
  pango_attr_iterator_destroy(it);
  return font;
}

// The setting holds a family and a size in one string, such as "Sans 10"; parsing it leaves just
// "Sans" to compare. The family is copied into the string before the description that owns it is
// freed.
std::string interfaceFamily() {
  gchar* name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-font-name", &name, nullptr);
  PangoFontDescription* font = pango_font_description_from_string(name);
  std::string family = pango_font_description_get_family(font);
  pango_font_description_free(font);
  g_free(name);
  return family;
}

// A view with both action buttons enabled and short texts; the tests change single fields of it to
// get the other states.
SimpleWindowView readyView() {
  SimpleWindowView view;
  view.title = "Varnok";
  view.status = "Ready to play.";
  view.detail = "300 MB / 1024 MB  (5.0 MB/s)";
  view.note = "Simple launcher (Linux / Wine). News, your account and the shop are on the website.";
  view.playLabel = "PLAY";
  view.repairLabel = "Repair game files";
  view.websiteLabel = "Website";
  view.exitLabel = "Exit";
  view.playEnabled = true;
  view.repairEnabled = true;
  // Progress counts in thousandths: 500 is expected as a bar fraction of 0.5, and 1000 as 1.0.
  view.progress = 500;
  return view;
}

// Builds the real window and its controls for each test and collects the clicks in order. A skip
// in SetUp leaves out the test body but still runs TearDown, where resetting a pointer that was
// never filled does nothing.
class GtkSimpleWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    window = GtkMainWindow::create(true);
    if (!window) GTEST_SKIP() << "the display does not answer";
    // The tests turn GDK objects into Xlib handles, which is valid only on GDK's X11 backend. The
    // check comes after the window is created because GDK has no default display until one has
    // been opened.
    if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) GTEST_SKIP() << "not an X11 display";
    simple = std::make_unique<GtkSimpleWindow>(*window);
    simple->setButtonHandler([this](Button b) { clicks.push_back(b); });
    window->show();
    // Mapping and layout happen as the main loop runs, so the fixture pumps it until the window is
    // mapped and then a little longer, to let the sizes settle before a test reads them.
    ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window->gtkWindow())); }));
    pumpFor(std::chrono::milliseconds(100));
  }
  void TearDown() override {
    // The controls were built on a reference to the window object, so they go first.
    simple.reset();
    window.reset();
  }

  std::unique_ptr<GtkMainWindow> window;
  std::unique_ptr<GtkSimpleWindow> simple;
  std::vector<Button> clicks;
};

TEST_F(GtkSimpleWindowTest, ASmallDecoratedWindowNamedAsTheMainWindow) {
  GtkWindow* gtk = window->gtkWindow();
  EXPECT_STREQ(gtk_window_get_title(gtk), "Varnok Launcher");
  EXPECT_TRUE(gtk_window_get_decorated(gtk));
  EXPECT_FALSE(gtk_window_get_resizable(gtk));
  Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  Window xid = GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(gtk)));
  XClassHint hint{};
  ASSERT_TRUE(XGetClassHint(dpy, xid, &hint));
  EXPECT_STREQ(hint.res_name, "varnok-launcher");
  EXPECT_STREQ(hint.res_class, "Varnok");
  // Xlib allocates the two class strings separately, and the caller has to free each.
  XFree(hint.res_name);
  XFree(hint.res_class);

  // Long texts everywhere keep the window, and every control, at its size.
  SimpleWindowView view = readyView();
  // At 400 wide letters the text is far longer than the 520 pixels the widest label has, so a
  // control that sized itself to its text would show up in the checks below.
  const std::string longText(400, 'W');
  view.status = view.detail = view.note = view.playLabel = view.exitLabel = longText;
  simple->show(view);
  pumpFor(std::chrono::milliseconds(200));
  XWindowAttributes attrs;
  ASSERT_TRUE(XGetWindowAttributes(dpy, xid, &attrs));
  // Xlib reports device pixels while GTK allocates in logical ones, so only the window's size is
  // multiplied: at scale 2 it is 1120 x 500, yet the places below stay as written.
  const int scale = window->scaleFactor();
  EXPECT_EQ(attrs.width, 560 * scale);
  EXPECT_EQ(attrs.height, 250 * scale);
  // The expected layout in logical pixels. The labels and the bar run from 20 to 540, leaving 20
  // on each side of the 560 wide window. The buttons fill the same span with gaps of 10: Play ends
  // at 20 + 150 = 170 and Repair starts at 180, and so on until Exit ends at 460 + 80 = 540.
  struct Place {
    GtkWidget* widget;
    int x, y, width, height;
  } places[] = {
      {GTK_WIDGET(simple->titleLabel()), 20, 14, 520, 32},
      {GTK_WIDGET(simple->statusLabel()), 20, 56, 520, 20},
      {GTK_WIDGET(simple->progressBar()), 20, 82, 520, 18},
      {GTK_WIDGET(simple->detailLabel()), 20, 106, 520, 20},
      {GTK_WIDGET(simple->noteLabel()), 20, 136, 520, 40},
      {GTK_WIDGET(simple->button(Button::Play)), 20, 196, 150, 34},
      {GTK_WIDGET(simple->button(Button::Repair)), 180, 196, 170, 34},
      {GTK_WIDGET(simple->button(Button::Website)), 360, 196, 90, 34},
      {GTK_WIDGET(simple->button(Button::Exit)), 460, 196, 80, 34},
  };
  for (const auto& p : places) {
    GtkAllocation a = allocationOf(p.widget);
    // The expected position is added to each message because it is what tells the controls apart
    // when one of them fails.
    EXPECT_EQ(a.x, p.x) << p.x << "," << p.y;
    EXPECT_EQ(a.y, p.y) << p.x << "," << p.y;
    EXPECT_EQ(a.width, p.width) << p.x << "," << p.y;
    EXPECT_EQ(a.height, p.height) << p.x << "," << p.y;
  }

  // The detail line is cut at its end with an ellipsis.
  EXPECT_EQ(gtk_label_get_ellipsize(simple->detailLabel()), PANGO_ELLIPSIZE_END);
  // The mode alone is just a setting; the layout tells whether the text was really cut. The label
  // still returns the full text, since the ellipsis exists only in the drawing.
  EXPECT_TRUE(pango_layout_is_ellipsized(gtk_label_get_layout(simple->detailLabel())));
  EXPECT_EQ(gtk_label_get_text(simple->detailLabel()), longText);
}

// Shows three views in turn on the same controls, so every later check also proves that the
// earlier view's text or state was replaced.
TEST_F(GtkSimpleWindowTest, LabelsButtonsAndBarFollowTheViews) {
  SimpleWindowView view = readyView();
  simple->show(view);
  EXPECT_STREQ(gtk_label_get_text(simple->titleLabel()), "Varnok");
  EXPECT_STREQ(gtk_label_get_text(simple->statusLabel()), "Ready to play.");
  EXPECT_STREQ(gtk_label_get_text(simple->detailLabel()), "300 MB / 1024 MB  (5.0 MB/s)");
  EXPECT_EQ(buttonText(simple->button(Button::Repair)), "Repair game files");
  EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(simple->button(Button::Play))));
  EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(simple->button(Button::Repair))));
  EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(simple->progressBar()), 0.5);

  view.status = "Download paused. Press Resume to continue.";
  // An empty text has to clear the line; skipping empty fields would leave the old download
  // figures standing.
  view.detail.clear();
  view.repairLabel = "Resume";
  // Only Play is turned off: the two enabled flags act independently, and Repair must stay
  // clickable under its new label.
  view.playEnabled = false;
  view.progress = 1000;
  simple->show(view);
  EXPECT_STREQ(gtk_label_get_text(simple->statusLabel()), "Download paused. Press Resume to continue.");
  EXPECT_STREQ(gtk_label_get_text(simple->detailLabel()), "");
  EXPECT_EQ(buttonText(simple->button(Button::Repair)), "Resume");
  EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(simple->button(Button::Play))));
  EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(simple->button(Button::Repair))));
  EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(simple->progressBar()), 1.0);

  // Texts are shown as they are: no markup, no mnemonic.
  view.detail = "<b>C:\\Games</b> _x & y";
  view.exitLabel = "_Exit";
  simple->show(view);
  // The layout holds the text as it is drawn. Read as markup, the tags would be missing from it,
  // and a mnemonic would turn "_Exit" into "Exit".
  EXPECT_STREQ(pango_layout_get_text(gtk_label_get_layout(simple->detailLabel())), "<b>C:\\Games</b> _x & y");
  EXPECT_STREQ(pango_layout_get_text(gtk_label_get_layout(GTK_LABEL(gtk_bin_get_child(GTK_BIN(simple->button(Button::Exit)))))),
               "_Exit");

  // The fonts: the desktop's interface family, 13 px, the title 22 px bold.
  const std::string family = interfaceFamily();
  for (GtkLabel* label : {simple->statusLabel(), simple->detailLabel(), simple->noteLabel(), simple->titleLabel()}) {
    PangoFontDescription* font = fontOf(label);
    const bool title = label == simple->titleLabel();
    EXPECT_EQ(pango_font_description_get_family(font), family);
    EXPECT_TRUE(pango_font_description_get_size_is_absolute(font));
    // Pango sizes are in units of 1/1024, so 13 px is 13312 and 22 px is 22528. The absolute flag
    // checked above makes these pixels and not points, which would grow with the font resolution.
    EXPECT_EQ(pango_font_description_get_size(font), (title ? 22 : 13) * PANGO_SCALE);
    EXPECT_EQ(pango_font_description_get_weight(font), title ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_free(font);
  }
}

TEST_F(GtkSimpleWindowTest, PlayIsTheDefaultTheFocusGoesInReadingOrderAndClicksReachTheHandler) {
  simple->show(readyView());
  GtkWindow* gtk = window->gtkWindow();
  EXPECT_EQ(gtk_window_get_default_widget(gtk), GTK_WIDGET(simple->button(Button::Play)));

  // Tab moves the focus only in the window that has the keyboard; on a display shared with
  // other tests' windows that may be another one, so the window is told it has it.
  GdkEvent* focusIn = gdk_event_new(GDK_FOCUS_CHANGE);
  // Freeing the event also drops a reference to its window, so one is taken here; without it the
  // GTK window would lose a reference it still needs.
  focusIn->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(gtk))));
  focusIn->focus_change.send_event = TRUE;
  focusIn->focus_change.in = TRUE;
  gtk_widget_send_focus_change(GTK_WIDGET(gtk), focusIn);
  gdk_event_free(focusIn);
  ASSERT_TRUE(gtk_window_has_toplevel_focus(gtk));

  // The walk needs a known start: each Tab step moves on from the widget that has the focus at
  // that moment.
  gtk_widget_grab_focus(GTK_WIDGET(simple->button(Button::Play)));
  for (Button next : {Button::Repair, Button::Website, Button::Exit}) {
    gtk_widget_child_focus(GTK_WIDGET(gtk), GTK_DIR_TAB_FORWARD);
    EXPECT_EQ(gtk_window_get_focus(gtk), GTK_WIDGET(simple->button(next)));
  }

  // This emits the clicked signal directly, without a pointer, and the handler runs inside the
  // call, so the list can be compared without pumping the main loop.
  for (Button b : {Button::Play, Button::Repair, Button::Website, Button::Exit}) gtk_button_clicked(simple->button(b));
  EXPECT_EQ(clicks, (std::vector<Button>{Button::Play, Button::Repair, Button::Website, Button::Exit}));

  // Enter, with no button focused, presses the default one.
  gtk_window_set_focus(gtk, nullptr);
  // With the earlier clicks still in the list, the wait below would end at once and prove nothing.
  clicks.clear();
  gtk_window_activate_default(gtk);
  EXPECT_TRUE(pumpUntil([&] { return !clicks.empty(); }));  // the button shows its press first
  EXPECT_EQ(clicks, std::vector<Button>{Button::Play});
}

// Destroys the GTK window while the object that manages its controls is still alive. From then on
// its accessors must give null, show must do nothing, and its destructor must not touch the
// destroyed widgets.
TEST_F(GtkSimpleWindowTest, AWindowDestroyedFirstLeavesNothingBehind) {
  window->destroy();
  EXPECT_EQ(simple->statusLabel(), nullptr);
  simple->show(readyView());  // nothing to show on, nothing breaks
  simple.reset();
}

}  // namespace
}  // namespace varnok::platform::linux_layer
