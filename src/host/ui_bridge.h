// The host side of the page bridge: the page's messages go to the command table, and the page
// calls of PageCalls reach the page view (or, in simple mode, the simple window) through
// callPage, callPageRaw and runPageScript. UI thread only.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/command_table.h"
#include "platform/web_view.h"

namespace varnok::host {

// The script of a page call: "LauncherUI." + name + "(" + argument + ")", the value written as
// compact JSON with object members in ascending byte order of their names, non-ASCII text kept
// as UTF-8 and invalid UTF-8 replaced by U+FFFD.
std::string pageCallScript(const std::string& name, const nlohmann::json& value);
std::string pageCallRawScript(const std::string& name, const std::string& jsonText);

class UiBridge {
 public:
  // `commands`: where the page's messages go (the registry fills it).
  explicit UiBridge(const core::CommandTable& commands) : commands_(commands) {}

  // Simple mode's window: it gets the calls of "setStatus", "setProgress" and "toast".
  using SimpleRoute = std::function<void(const std::string& name, const nlohmann::json& value)>;

  // The page's view; nullptr while there is none, and calls made then are dropped.
  void setView(platform::WebView* view) { view_ = view; }
  platform::WebView* view() const { return view_; }
  // In simple mode every call goes here instead of a view: the three calls above reach the
  // route, every other call, raw call and script is dropped. An empty route ends simple mode.
  void setSimpleRoute(SimpleRoute route) { simpleRoute_ = std::move(route); }

  // One message of the page: a JSON object with "cmd" (a string, exactly a command's name)
  // and "payload" (an object; anything else counts as an empty one). Text that is not one whole
  // document within the depth limit (base::parseDocument), a value that is not an object, and a
  // command without a handler are ignored. An action that throws is abandoned; the exception
  // does not leave dispatch.
  void dispatch(const std::string& text);

  void callPage(const std::string& name, const nlohmann::json& value);
  // `jsonText` goes into the script exactly as given (a feed or reply body).
  void callPageRaw(const std::string& name, const std::string& jsonText);
  void runPageScript(const std::string& script);

  const core::CommandTable& commands() const { return commands_; }

 private:
  const core::CommandTable& commands_;
  platform::WebView* view_ = nullptr;
  SimpleRoute simpleRoute_;
};

}  // namespace varnok::host
