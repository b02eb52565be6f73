// Short desktop notifications ("balloons") with a title, a text and the information icon.
#pragma once

#include <functional>
#include <string>

namespace varnok::platform {

class Notifier {
 public:
  enum class Event {
    Clicked,  // the user clicked the notification itself
    Expired,  // it went away on its own after its time
  };
  using EventHandler = std::function<void(Event)>;

  virtual ~Notifier() = default;
  // UI thread: where the events of the shown notification go.
  virtual void setEventHandler(EventHandler handler) = 0;
  // UI thread, before the first show(): the label of the click action in the launcher's language
  // ("Open launcher" until set), where the notification server shows action labels.
  virtual void setActionLabel(const std::string& label) = 0;
  // Shows the notification, replacing the previous one. Only one that `opensLauncher` carries
  // the click action (servers draw it as a button): a click on another leads nowhere, so it
  // offers none. False when the desktop has no notification service; nothing else happens then.
  virtual bool show(const std::string& title, const std::string& text, bool opensLauncher) = 0;
};

}  // namespace varnok::platform
