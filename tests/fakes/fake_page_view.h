// A page view that records what the host asks of it, and lets a test post page messages.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/web_view.h"

namespace varnok::test {

class FakePageView : public platform::WebView {
 public:
  bool serveFolder(const std::string& folder) override {
    servedFolders.push_back(folder);
    return serveResult;
  }
  bool navigate(const std::string& uri) override {
    navigations.push_back(uri);
    return navigateResult;
  }
  void runScript(const std::string& script) override { scripts.push_back(script); }
  void focus() override { ++focusCount; }
  void setVisible(bool visible) override { visibility.push_back(visible); }
  void setMessageHandler(MessageHandler handler) override { messageHandler = std::move(handler); }
  void setProcessEndedHandler(std::function<void()> handler) override { processEnded = std::move(handler); }

  // What the page would post.
  void post(const std::string& jsonText) {
    if (messageHandler) messageHandler(jsonText);
  }

  bool serveResult = true;
  bool navigateResult = true;
  std::vector<std::string> servedFolders;
  std::vector<std::string> navigations;
  std::vector<std::string> scripts;
  int focusCount = 0;
  std::vector<bool> visibility;  // every setVisible, in order
  MessageHandler messageHandler;
  std::function<void()> processEnded;
};

}  // namespace varnok::test
