// What the simple window shows, as the three page calls it takes change it: "setStatus" (the
// state table and the Repair/Resume label), "setProgress" (the bar and the detail line) and
// "toast". Pure functions over the view and the call's JSON argument: a member of the wrong type
// reads as absent, and nothing here throws.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/simple_window.h"

namespace varnok::simple {

// The native text of a key ("sm_ready") in the launcher's language.
using NativeText = std::function<std::string(const std::string& key)>;

struct SimpleState {
  platform::SimpleWindowView view;
  std::string lastState;  // the "state" of the last setStatus that changed the window
};

// At start: "Varnok", "sm_checking", the note and the button labels; PLAY and Repair off, the
// bar empty.
SimpleState initialState(const NativeText& text);

// "setStatus". The install status ("state" "install") changes nothing and returns its
// "installError", which the caller shows before asking again; every other status returns "".
std::string applyStatus(SimpleState& state, const nlohmann::json& status, const NativeText& text);

// "setProgress": the bar from "progress" (0 … 100), the detail line from the byte or file counts.
void applyProgress(platform::SimpleWindowView& view, const nlohmann::json& progress);

// The detail line of a "setProgress": "300 MB / 1024 MB  (5.0 MB/s)" while bytes are counted,
// else "3 / 12" while files are, else empty.
std::string progressDetail(const nlohmann::json& progress);

// "toast": a text goes to the detail line; any other value is ignored.
void applyToast(platform::SimpleWindowView& view, const nlohmann::json& text);

}  // namespace varnok::simple
