// A main window that only keeps its state, and lets the test raise its events.
#pragma once

#include "platform/main_window.h"

namespace varnok::test {

class FakeMainWindow : public platform::MainWindow {
 public:
  void setEvents(Events e) override { events = std::move(e); }
  void show() override {
    visible = true;
    minimized = false;
    ++shows;
  }
  void hide() override { visible = false; }
  void minimize() override {
    minimized = true;
    if (events.minimizedChanged) events.minimizedChanged(true);
  }
  void restore() override {
    minimized = false;
    ++restores;
    if (events.minimizedChanged) events.minimizedChanged(false);
  }
  bool isVisible() const override { return visible; }
  bool isMinimized() const override { return minimized; }
  void destroy() override {
    visible = false;
    ++destroys;
  }

  // The session asks to close it, as the close button or Alt+F4 would.
  void requestClose() {
    if (events.closeRequested) events.closeRequested();
  }

  Events events;
  bool visible = false;
  bool minimized = false;
  int shows = 0;
  int restores = 0;
  int destroys = 0;
};

}  // namespace varnok::test
