// Balloons as freedesktop notifications through libnotify: the information icon, a click on the
// notification as its "default" action (only on a balloon that opens the launcher), and its expiry. Without a session bus or a notification
// server, show() returns false quietly.
#pragma once

#include <string>

#include "platform/notifier.h"

typedef struct _NotifyNotification NotifyNotification;

namespace varnok::platform::linux_layer {

class LibnotifyNotifier : public Notifier {
 public:
  LibnotifyNotifier();
  ~LibnotifyNotifier() override;
  LibnotifyNotifier(const LibnotifyNotifier&) = delete;
  LibnotifyNotifier& operator=(const LibnotifyNotifier&) = delete;

  void setEventHandler(EventHandler handler) override { handler_ = std::move(handler); }
  void setActionLabel(const std::string& label) override { actionLabel_ = label; }
  bool show(const std::string& title, const std::string& text, bool opensLauncher) override;

 private:
  static void onDefaultAction(NotifyNotification*, char* action, void* self);
  static void onClosed(NotifyNotification* notification, void* self);

  EventHandler handler_;
  // One notification, updated for each balloon, so that a new one replaces the last.
  NotifyNotification* notification_ = nullptr;
  bool initialised_ = false;
  std::string actionLabel_ = "Open launcher";
};

}  // namespace varnok::platform::linux_layer
