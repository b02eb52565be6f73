// A notifier that records the notifications it is asked to show.
#pragma once

#include <string>
#include <vector>

#include "platform/notifier.h"

namespace varnok::test {

class FakeNotifier : public platform::Notifier {
 public:
  struct Shown {
    std::string title;
    std::string text;
    bool opensLauncher = false;
  };

  void setEventHandler(EventHandler h) override { handler = std::move(h); }
  void setActionLabel(const std::string& label) override { actionLabel = label; }
  bool show(const std::string& title, const std::string& text, bool opensLauncher) override {
    shown.push_back({title, text, opensLauncher});
    return showResult;
  }

  void fire(Event event) {
    if (handler) handler(event);
  }

  EventHandler handler;
  std::string actionLabel = "Open launcher";
  bool showResult = true;
  std::vector<Shown> shown;
};

}  // namespace varnok::test
