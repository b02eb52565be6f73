// The uninstaller's message boxes: GTK message dialogs captioned "Varnok" when a display answers,
// else questions on the terminal when the launcher was started from one, else none at all.
#pragma once

#include <string>

#include "platform/dialogs.h"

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
  bool askYesNo(const std::string& text) override;

 private:
  enum class Mode { None, Gtk, Terminal };
  Mode mode_ = Mode::None;
  int inputFd_ = -1;
  int outputFd_ = -1;
};

}  // namespace varnok::platform::linux_layer
