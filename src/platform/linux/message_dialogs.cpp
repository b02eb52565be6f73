#include "platform/linux/message_dialogs.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cerrno>

#include "base/ascii_case.h"
#include "base/files.h"
#include "base/product.h"
#include "platform/linux/app_icon.h"

namespace varnok::platform::linux_layer {
namespace {

constexpr int kWindowIconSize = 64;

GtkMessageType messageTypeOf(Dialogs::Icon icon) {
  switch (icon) {
    case Dialogs::Icon::Question: return GTK_MESSAGE_QUESTION;
    case Dialogs::Icon::Warning: return GTK_MESSAGE_WARNING;
    case Dialogs::Icon::Information: break;
  }
  return GTK_MESSAGE_INFO;
}

// A modal box, the owner's when there is one; its response. `withCancel` adds Cancel to Yes/No.
int runGtkBox(GtkWindow* owner, const std::string& text, GtkMessageType type, GtkButtonsType buttons,
              bool withCancel = false) {
  // "%s": the text is shown as it is, never read as markup or a format.
  GtkWidget* dialog = gtk_message_dialog_new(owner, GTK_DIALOG_MODAL, type, buttons, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), base::product::kProductName);
  gtk_window_set_position(GTK_WINDOW(dialog), owner ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  if (withCancel) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Yes", GTK_RESPONSE_YES);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_No", GTK_RESPONSE_NO);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
  }
  if (GdkPixbuf* icon = appIconPixbuf(kWindowIconSize)) {
    gtk_window_set_icon(GTK_WINDOW(dialog), icon);
    g_object_unref(icon);
  }
  if (buttons == GTK_BUTTONS_YES_NO) {
    // No is both the default and the focused button, so Enter alone answers No.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
    if (GtkWidget* no = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO))
      gtk_widget_grab_focus(no);
  }
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // Let the box leave the screen before the run goes on (it may delete files for a while).
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  return response;
}

// One line typed on the terminal, without its line feed; what came before the end of input
// when there is no line feed.
std::string readLine(int fd) {
  std::string line;
  char c = 0;
  for (;;) {
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    line += c;
  }
  return line;
}

std::string trimmed(const std::string& text) {
  auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

GtkWindow* MessageDialogs::shownOwner() const {
  return owner_ && gtk_widget_get_visible(GTK_WIDGET(owner_)) ? owner_ : nullptr;
}

MessageDialogs::MessageDialogs() {
  if (gtk_init_check(nullptr, nullptr)) {
    mode_ = Mode::Gtk;
  } else if (::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO)) {
    mode_ = Mode::Terminal;
    inputFd_ = STDIN_FILENO;
    outputFd_ = STDERR_FILENO;
  }
}

MessageDialogs::MessageDialogs(int inputFd, int outputFd)
    : mode_(Mode::Terminal), inputFd_(inputFd), outputFd_(outputFd) {}

void MessageDialogs::message(const std::string& text, Icon icon) {
  if (mode_ == Mode::Gtk) {
    runGtkBox(shownOwner(), text, messageTypeOf(icon), GTK_BUTTONS_OK);
  } else if (mode_ == Mode::Terminal) {
    const std::string shown = text + "\n";
    base::files::writeAll(outputFd_, shown.data(), shown.size());
  }
}

bool MessageDialogs::askYesNo(const std::string& text, Icon icon) {
  if (mode_ == Mode::Gtk) return runGtkBox(shownOwner(), text, messageTypeOf(icon), GTK_BUTTONS_YES_NO) == GTK_RESPONSE_YES;
  if (mode_ != Mode::Terminal) return false;
  const std::string shown = text + "\n[y/N] ";
  if (!base::files::writeAll(outputFd_, shown.data(), shown.size())) return false;
  const std::string answer = base::lowerAscii(trimmed(readLine(inputFd_)));
  return answer == "y" || answer == "yes";
}

MessageDialogs::Answer MessageDialogs::askYesNoCancel(const std::string& text) {
  if (mode_ == Mode::Gtk) {
    switch (runGtkBox(shownOwner(), text, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, true)) {
      case GTK_RESPONSE_YES: return Answer::Yes;
      case GTK_RESPONSE_NO: return Answer::No;
      default: return Answer::Cancel;
    }
  }
  if (mode_ != Mode::Terminal) return Answer::Cancel;
  const std::string shown = text + "\n[y/n/C] ";
  if (!base::files::writeAll(outputFd_, shown.data(), shown.size())) return Answer::Cancel;
  const std::string answer = base::lowerAscii(trimmed(readLine(inputFd_)));
  if (answer == "y" || answer == "yes") return Answer::Yes;
  if (answer == "n" || answer == "no") return Answer::No;
  return Answer::Cancel;
}

}  // namespace varnok::platform::linux_layer
