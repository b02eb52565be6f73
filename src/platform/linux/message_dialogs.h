// The uninstaller's message boxes: GTK message dialogs captioned "Varnok" when a display answers,
// else questions on the terminal when the launcher was started from one, else none at all.
#pragma once

#include <string>

#include "platform/dialogs.h"

typedef struct _GtkWindow GtkWindow;

namespace varnok::platform::linux_layer {

class MessageDialogs : public Dialogs {
 public:
  // GTK when gtk_init_check succeeds; else the terminal when stdin and stderr are terminals.
  MessageDialogs();
  // The terminal behind these descriptors: the text goes to `outputFd`, answers are read from
  // `inputFd`. Both stay open and the caller's.
  MessageDialogs(int inputFd, int outputFd);

  bool available() const override { return mode_ != Mode::None; }
  void message(const std::string& text, Icon icon) override;
  // On the terminal: the text, then "[y/N] "; "y" or "yes" (any case) is Yes, anything else,
  // Enter alone or the end of input No.
  bool askYesNo(const std::string& text, Icon icon = Icon::Question) override;
  // On the terminal: "[y/n/C] "; "y"/"yes" Yes, "n"/"no" No, anything else Cancel.
  Answer askYesNoCancel(const std::string& text) override;
  // The window the GTK boxes belong to (modal to it, centred on it) while it is shown; a hidden
  // one (before it first shows, or in the tray) owns none. Null for none.
  void setOwner(GtkWindow* owner) { owner_ = owner; }

 private:
  enum class Mode { None, Gtk, Terminal };
  GtkWindow* shownOwner() const;
  Mode mode_ = Mode::None;
  int inputFd_ = -1;
  int outputFd_ = -1;
  GtkWindow* owner_ = nullptr;
};

}  // namespace varnok::platform::linux_layer
