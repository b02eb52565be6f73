#include "host/ui_bridge.h"

#include "base/json_members.h"

namespace varnok::host {
namespace {

bool reachesSimpleWindow(const std::string& name) {
  return name == "setStatus" || name == "setProgress" || name == "toast";
}

}  // namespace

std::string pageCallScript(const std::string& name, const nlohmann::json& value) {
  // With the replace handler invalid UTF-8 cannot make dump throw, as the default strict handler
  // would.
  return pageCallRawScript(name, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string pageCallRawScript(const std::string& name, const std::string& jsonText) {
  return "LauncherUI." + name + "(" + jsonText + ")";
}

void UiBridge::dispatch(const std::string& text) {
  // Bounded in depth like a site's document: a handler may copy or serialise its payload, and
  // both recurse once per level.
  nlohmann::json message = base::parseDocument(text);
  if (message.is_discarded() || !message.is_object()) return;
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return;
  auto payload = message.find("payload");
  static const nlohmann::json kEmpty = nlohmann::json::object();
  commands_.run(cmd->get_ref<const std::string&>(), payload != message.end() && payload->is_object() ? *payload : kEmpty);
}

void UiBridge::callPage(const std::string& name, const nlohmann::json& value) {
  if (simpleRoute_) {
    if (reachesSimpleWindow(name)) simpleRoute_(name, value);
    return;
  }
  if (view_) view_->runScript(pageCallScript(name, value));
}

void UiBridge::callPageRaw(const std::string& name, const std::string& jsonText) {
  if (!simpleRoute_ && view_) view_->runScript(pageCallRawScript(name, jsonText));
}

void UiBridge::runPageScript(const std::string& script) {
  if (!simpleRoute_ && view_) view_->runScript(script);
}

}  // namespace varnok::host
