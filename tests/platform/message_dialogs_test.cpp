// The uninstaller's message boxes for real: on a terminal (a pseudo-terminal the test types
// into) and as GTK dialogs under X11, answered as a player would, Enter alone included.
#include "platform/linux/message_dialogs.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "base/unique_fd.h"

namespace varnok::platform::linux_layer {
namespace {

// `main` is the end where the test types and reads the screen; `side` is the terminal the dialogs
// are given.
struct Pty {
  Pty() {
    int m = -1, s = -1;
    EXPECT_EQ(::openpty(&m, &s, nullptr, nullptr, nullptr), 0);
    main.reset(m);
    side.reset(s);
  }
  // The terminal holds typed keys until a line is complete, so they may be written before anyone
  // reads `side`.
  void type(const std::string& keys) const { EXPECT_EQ(::write(main.get(), keys.data(), keys.size()), ssize_t(keys.size())); }
  // What the terminal shows so far (the text, and the typed keys echoed).
  std::string shown() const {
    // Output is collected until none has come for 200 ms. Reading uses it up, so a second call
    // returns only what was written after the first.
    std::string text;
    char buffer[4096];
    for (;;) {
      fd_set ready;
      FD_ZERO(&ready);
      FD_SET(main.get(), &ready);
      // Set again in each round because select may change the timeout it is given, as it does on
      // Linux, and `ready` too.
      timeval wait{0, 200000};
      if (::select(main.get() + 1, &ready, nullptr, nullptr, &wait) <= 0) return text;
      ssize_t n = ::read(main.get(), buffer, sizeof buffer);
      if (n <= 0) return text;
      text.append(buffer, n);
    }
  }
  base::UniqueFd main, side;
};

TEST(TerminalDialogs, YesOnlyForYOrYesAndNoForEverythingElse) {
  struct Case {
    std::string typed;
    bool yes;
  } cases[] = {
      {"y\n", true}, {"yes\n", true}, {"  YES \n", true}, {"Y\n", true},
      {"\n", false}, {"n\n", false},  {"yess\n", false},  {"oui\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Pty pty;
    MessageDialogs dialogs(pty.side.get(), pty.side.get());
    ASSERT_TRUE(dialogs.available());
    pty.type(c.typed);
    EXPECT_EQ(dialogs.askYesNo("Remove Varnok from this computer?"), c.yes);
    EXPECT_NE(pty.shown().find("Remove Varnok from this computer?\r\n[y/N] "), std::string::npos);
  }
}

TEST(TerminalDialogs, TheEndOfInputIsNoAndAMessageIsOnlyShown) {
  Pty pty;
  MessageDialogs dialogs(pty.side.get(), pty.side.get());
  dialogs.message("Varnok was removed from this computer.", Dialogs::Icon::Information);
  EXPECT_EQ(pty.shown(), "Varnok was removed from this computer.\r\n");
  pty.type("\x04");  // Ctrl+D on an empty line
  EXPECT_FALSE(dialogs.askYesNo("Remove?"));
}

// The message box that is up, once it is on the screen.
GtkMessageDialog* shownBox() {
  // Stays null while no message box is mapped, which lets callers use it both to wait for a box
  // and to check that none is left.
  GtkMessageDialog* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next)
    if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data)))
      found = GTK_MESSAGE_DIALOG(w->data);
  // GTK hands over the list but not the widgets in it, so only the list is freed.
  g_list_free(windows);
  return found;
}

// Copies of what the box showed, since the box itself is gone once it has been answered.
struct BoxSeen {
  std::string title, text;
  GtkMessageType type = GTK_MESSAGE_OTHER;
};

// Runs `answer` on the box once it is up, from inside the box's own loop.
void whenShown(BoxSeen& seen, std::function<void(GtkMessageDialog*)> answer) {
  // `seen` is held by reference, so it must outlive the dialog call. The tests keep it on the
  // stack across that blocking call.
  struct Pending {
    BoxSeen& seen;
    std::function<void(GtkMessageDialog*)> answer;
  };
  // Call this before opening the dialog: the dialog blocks its caller, and the timer fires from
  // the loop that runs meanwhile.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 20,
      [](gpointer data) -> gboolean {
        auto* pending = static_cast<Pending*>(data);
        GtkMessageDialog* box = shownBox();
        // The box isn't up yet, so look again in 20 ms.
        if (!box) return G_SOURCE_CONTINUE;
        pending->seen.title = gtk_window_get_title(GTK_WINDOW(box));
        gchar* text = nullptr;
        GtkMessageType type = GTK_MESSAGE_OTHER;
        // g_object_get returns a new copy of the text, which is freed below.
        g_object_get(box, "text", &text, "message-type", &type, nullptr);
        pending->seen.text = text ? text : "";
        pending->seen.type = type;
        g_free(text);
        // Comes last, because the answer may close the box and everything needed from it has been
        // read by now.
        pending->answer(box);
        // Removing the source also runs its destroy function, which deletes `pending`.
        return G_SOURCE_REMOVE;
      },
      new Pending{seen, std::move(answer)}, [](gpointer data) { delete static_cast<Pending*>(data); });
}

// Return pressed on the box, delivered as the keyboard would: to its focused widget.
void pressReturn(GtkMessageDialog* box) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  // The event owns a reference to its window and gdk_event_free drops it, hence the g_object_ref.
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(box))));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = GDK_KEY_Return;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  // The hardware code comes from the display's keymap; without an entry for Return it stays as it
  // was.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), GDK_KEY_Return, &keys,
                                        &count) &&
      count > 0)
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_main_do_event(event);
  // The same event is sent again as the release, so the box gets a whole keystroke.
  event->type = GDK_KEY_RELEASE;
  gtk_main_do_event(event);
  gdk_event_free(event);
}

class GtkDialogsTest : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so the tests below can rely on dialogs that
  // are available.
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    if (!dialogs.available()) GTEST_SKIP() << "the display does not answer";
  }
  MessageDialogs dialogs;  // GTK when the display answers
};

TEST_F(GtkDialogsTest, QuestionIsCaptionedVarnokAndEnterAloneAnswersNo) {
  BoxSeen seen;
  whenShown(seen, pressReturn);
  EXPECT_FALSE(dialogs.askYesNo("Remove Varnok from this computer?\n\n<b>/home/ana/Games/Varnok</b>"));
  EXPECT_EQ(seen.title, "Varnok");
  EXPECT_EQ(seen.type, GTK_MESSAGE_QUESTION);
  EXPECT_EQ(seen.text, "Remove Varnok from this computer?\n\n<b>/home/ana/Games/Varnok</b>") << "shown as it is";

  whenShown(seen, [](GtkMessageDialog* box) { gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_YES); });
  EXPECT_TRUE(dialogs.askYesNo("Remove Varnok from this computer?"));
  whenShown(seen, [](GtkMessageDialog* box) { gtk_window_close(GTK_WINDOW(box)); });
  EXPECT_FALSE(dialogs.askYesNo("Remove Varnok from this computer?")) << "closing the box is No";
  EXPECT_EQ(shownBox(), nullptr) << "each box is gone once answered";
}

TEST_F(GtkDialogsTest, MessagesCarryTheirIcon) {
  struct Case {
    Dialogs::Icon icon;
    GtkMessageType type;
  } cases[] = {{Dialogs::Icon::Information, GTK_MESSAGE_INFO}, {Dialogs::Icon::Warning, GTK_MESSAGE_WARNING}};
  for (const Case& c : cases) {
    BoxSeen seen;
    whenShown(seen, pressReturn);  // OK
    dialogs.message("Varnok was removed from this computer.", c.icon);
    EXPECT_EQ(seen.title, "Varnok");
    EXPECT_EQ(seen.type, c.type);
  }
}

}  // namespace
}  // namespace varnok::platform::linux_layer
