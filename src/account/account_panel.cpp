#include "account/account_panel.h"

#include <initializer_list>

namespace varnok::account {
namespace {

using nlohmann::json;

bool isNumber(const json& v) { return v.is_number(); }
bool isString(const json& v) { return v.is_string(); }
bool isBoolean(const json& v) { return v.is_boolean(); }

// The members of `from` that pass `type`, copied into a new object. Only scalars are copied, so
// no tree of the reply is walked or kept.
json pick(const json& from, std::initializer_list<std::pair<const char*, bool (*)(const json&)>> members) {
  json out = json::object();
  for (const auto& [name, type] : members) {
    auto it = from.find(name);
    if (it != from.end() && type(*it)) out[name] = *it;
  }
  return out;
}

}  // namespace

json accountPanel(const json& account) {
  json panel = pick(account, {{"name", isString}, {"coins", isNumber}, {"voteReady", isBoolean}});
  if (auto it = account.find("characters"); it != account.end() && it->is_array()) {
    json characters = json::array();
    for (const json& character : *it) {
      if (characters.size() == kPanelCharacters) break;
      if (character.is_object()) characters.push_back(pick(character, {{"name", isString}, {"level", isNumber}}));
    }
    panel["characters"] = std::move(characters);
  }
  if (auto it = account.find("weekly"); it != account.end() && it->is_object())
    panel["weekly"] = pick(*it, {{"done", isNumber}, {"total", isNumber}});
  if (auto it = account.find("vote"); it != account.end() && it->is_object())
    panel["vote"] = pick(*it, {{"ready", isBoolean}, {"done", isNumber}, {"total", isNumber}});
  return panel;
}

}  // namespace varnok::account
