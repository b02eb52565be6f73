// The web view that shows the launcher page. The portable host loads the page through it and
// the bridge reaches the page only through runScript; messages the page posts come back through
// the message handler.
#pragma once

#include <functional>
#include <string>

namespace varnok::platform {

class WebView {
 public:
  using MessageHandler = std::function<void(const std::string& jsonText)>;

  virtual ~WebView() = default;

  // Serves the files of `folder` at the launcher origin, in place of any earlier folder.
  // False when the view cannot serve files (the page then loads from a file URL).
  virtual bool serveFolder(const std::string& folder) = 0;
  // Starts loading the URI in the page's frame. False when the view refused to start.
  virtual bool navigate(const std::string& uri) = 0;
  // Runs the script in the page's own script world, without waiting for a result.
  virtual void runScript(const std::string& script) = 0;
  // Gives the keyboard focus to the page.
  virtual void focus() = 0;
  // Whether the page is seen: a page not seen reports document.visibilityState "hidden" and
  // stops its animations. The window hidden to the tray or minimised hides it.
  virtual void setVisible(bool visible) = 0;
  // Where each message of the launcher page's top frame goes: the JSON text the page posted.
  // Messages of other frames and other origins never reach it.
  virtual void setMessageHandler(MessageHandler handler) = 0;
  // Where it goes when the page's web process ended on its own (it crashed, was killed or went
  // over its memory limit); the view then shows nothing until the page is loaded again.
  virtual void setProcessEndedHandler(std::function<void()> handler) = 0;
};

}  // namespace varnok::platform
