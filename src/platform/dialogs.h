// Message boxes captioned "Varnok", on the display when there is one, else on the terminal. They
// belong to the launcher window once it has one (setOwner of the Linux layer), else to nobody
// (the uninstaller, the web engine check before the window exists).
#pragma once

#include <string>

namespace varnok::platform {

class Dialogs {
 public:
  enum class Icon { Information, Question, Warning };
  virtual ~Dialogs() = default;
  // True when a display or a terminal can show the boxes and take an answer.
  virtual bool available() const = 0;
  // `text` with an OK button; returns when the player closed it.
  virtual void message(const std::string& text, Icon icon) = 0;
  enum class Answer { Yes, No, Cancel };
  // `text` with Yes and No, No the default (Enter alone, Escape, closing the box). True for Yes.
  virtual bool askYesNo(const std::string& text, Icon icon = Icon::Question) = 0;
  // `text` with Yes, No and Cancel (question icon); Escape or closing the box is Cancel.
  virtual Answer askYesNoCancel(const std::string& text) = 0;
};

}  // namespace varnok::platform
