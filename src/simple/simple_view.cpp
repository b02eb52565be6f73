#include "simple/simple_view.h"

#include <algorithm>
#include <cstdint>

#include "base/json_members.h"
#include "base/number_text.h"
#include "base/product.h"

namespace varnok::simple {
namespace {

constexpr std::int64_t kMiB = 1024 * 1024;
constexpr double kSpeedShownAbove = 1024;  // bytes per second

// Source of the detail line: Empty clears it, Message shows the "message" member, and Detail shows
// the "detail" member while "message" is appended to the status text.
enum class Detail { Empty, Message, Detail };

struct StateRow {
  const char* state;
  const char* statusKey;
  Detail detail;
  bool play;
  bool repair;
  // Where the bar goes: stays, empties (an error), fills (ready: the last progress push of a
  // run comes before its end, and a bar short of its end beside "Ready to play." looks failed).
  enum Bar { Keep, Empty, Full } bar;
};

// The last row is every state not named before it.
constexpr StateRow kStates[] = {
    {"checking", "sm_checking", Detail::Empty, false, false, StateRow::Keep},
    {"downloading", "sm_downloading", Detail::Empty, false, false, StateRow::Keep},
    {"verifying", "sm_verifying", Detail::Empty, false, false, StateRow::Keep},
    {"paused", "sm_paused", Detail::Empty, false, true, StateRow::Keep},
    {"ready", "sm_ready", Detail::Empty, true, true, StateRow::Full},
    {"running", "sm_running", Detail::Empty, true, false, StateRow::Keep},
    {"maintenance", "sm_maintenance", Detail::Message, false, false, StateRow::Keep},
    {"error", "sm_error", Detail::Detail, false, true, StateRow::Empty},
    {nullptr, "sm_checking", Detail::Empty, false, false, StateRow::Keep},
};

// The null state of the last row ends the walk, so an unknown or missing name gets the "checking"
// text with both buttons off. A row placed after it would never be reached.
const StateRow& rowOf(const std::string& state) {
  const StateRow* row = std::begin(kStates);
  while (row->state && state != row->state) ++row;
  return *row;
}

// A number member, 0 when it is missing or not a number.
double numberMember(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_number() ? it->get<double>() : 0.0;
}

// Lets the callers look up members whatever JSON type arrived. The empty object is static because
// a reference to it is returned.
const nlohmann::json& objectOrEmpty(const nlohmann::json& value) {
  static const nlohmann::json kEmpty = nlohmann::json::object();
  return value.is_object() ? value : kEmpty;
}

}  // namespace

SimpleState initialState(const NativeText& text) {
  SimpleState state;
  platform::SimpleWindowView& view = state.view;
  view.title = base::product::kProductName;
  view.status = text("sm_checking");
  view.note = text("sm_note");
  view.playLabel = text("sm_play");
  view.repairLabel = text("sm_repair");
  view.websiteLabel = text("sm_website");
  view.exitLabel = text("sm_exit");
  return state;
}

std::string applyStatus(SimpleState& state, const nlohmann::json& value, const NativeText& text) {
  const nlohmann::json& status = objectOrEmpty(value);
  const std::string name = base::stringMember(status, "state");
  // Handled before the lookup: "install" has no row, and would otherwise be shown as "checking"
  // and replace lastState.
  if (name == "install") return base::stringMember(status, "installError");

  const StateRow& row = rowOf(name);
  platform::SimpleWindowView& view = state.view;
  const std::string message = base::stringMember(status, "message");
  view.status = text(row.statusKey);
  if (row.detail == Detail::Detail) view.status += " " + message;
  switch (row.detail) {
    case Detail::Empty: view.detail.clear(); break;
    case Detail::Message: view.detail = message; break;
    case Detail::Detail: view.detail = base::stringMember(status, "detail"); break;
  }
  view.playEnabled = row.play;
  view.repairEnabled = row.repair;
  if (row.bar == StateRow::Empty) view.progress = 0;
  if (row.bar == StateRow::Full) view.progress = 1000;
  const bool paused = name == "paused";
  // The label is fetched only on entering or leaving "paused": downloading to paused gives
  // "sm_resume", paused to downloading gives "sm_repair", and downloading to verifying leaves it
  // as it is.
  if (paused != (state.lastState == "paused")) view.repairLabel = text(paused ? "sm_resume" : "sm_repair");
  // Stored after the comparison above, which needs the previous name. The Repair button also reads
  // it to choose between resume and repair.
  state.lastState = name;
  return {};
}

std::string progressDetail(const nlohmann::json& value) {
  const nlohmann::json& progress = objectOrEmpty(value);
  const std::int64_t total = base::intMember(progress, "totalBytes");
  if (total > 0) {
    const std::int64_t downloaded = base::intMember(progress, "downloadedBytes");
    std::string detail = std::to_string(downloaded / kMiB) + " MB / " + std::to_string(total / kMiB) + " MB";
    const double speed = numberMember(progress, "speedBps");
    if (speed > kSpeedShownAbove) {
      detail += "  (" + base::fixedDecimal(speed / static_cast<double>(kMiB), 1) + " MB/s)";
    }
    return detail;
  }
  const std::int64_t count = base::intMember(progress, "fileCount");
  if (count >= 1) return std::to_string(base::intMember(progress, "fileIndex")) + " / " + std::to_string(count);
  return {};
}

void applyProgress(platform::SimpleWindowView& view, const nlohmann::json& value) {
  // The bar runs from 0 to 1000, in tenths of a percent: 42.57 becomes 425.7 and is cut to 425. A
  // missing "progress" reads as 0 and empties the bar.
  const double tenths = numberMember(objectOrEmpty(value), "progress") * 10;
  // Also a value past the ends of a double's integer range lands on an end.
  view.progress = tenths >= 1000 ? 1000 : tenths > 0 ? static_cast<int>(tenths) : 0;
  view.detail = progressDetail(value);
}

void applyToast(platform::SimpleWindowView& view, const nlohmann::json& text) {
  // The text stays until the next progress call or the next status other than "install", since
  // both rewrite this line.
  if (text.is_string()) view.detail = text.get<std::string>();
}

}  // namespace varnok::simple
