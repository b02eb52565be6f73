// The simple launcher's window as the portable side drives it: a title, a status line, a
// progress bar, one detail line, a note and four buttons. It lives inside the main window in
// simple mode, which has no page.
#pragma once

#include <functional>
#include <string>

namespace varnok::platform {

// Everything the window shows at one moment. Texts are shown as they are (no markup, no
// mnemonics).
struct SimpleWindowView {
  std::string title;
  std::string status;
  std::string detail;  // one line, cut with an ellipsis at its end when too long
  std::string note;
  std::string playLabel;
  std::string repairLabel;  // "Repair game files" or "Resume"
  std::string websiteLabel;
  std::string exitLabel;
  bool playEnabled = false;
  bool repairEnabled = false;
  int progress = 0;  // 0 … 1000
};

class SimpleWindow {
 public:
  enum class Button { Play, Repair, Website, Exit };
  using ButtonHandler = std::function<void(Button)>;

  virtual ~SimpleWindow() = default;
  // Shows every text, label, enabled state and the progress of `view`.
  virtual void show(const SimpleWindowView& view) = 0;
  // `handler` gets each click of a button, on the UI thread; empty for none.
  virtual void setButtonHandler(ButtonHandler handler) = 0;
};

}  // namespace varnok::platform
