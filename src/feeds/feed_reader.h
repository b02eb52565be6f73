// Turns one feed document into what the launcher does with it: the page calls that show it, the
// balloons that announce news, a season, a tip or maintenance, the "notify" markers that remember
// what was announced, the maintenance state for the launcher's status, and the account refresh
// that an account-enabled navigation asks for. Pure: no page, tray or settings are touched here.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace varnok::feeds {

// The feeds in their fixed order (the index is the feed's number in a pass).
enum FeedIndex : int {
  kStatusFeed = 0,
  kNewsFeed = 1,
  kChangelogFeed = 2,
  kSeasonFeed = 3,
  kLinksFeed = 4,
  kFeaturesFeed = 5,
  kTipsFeed = 6,
  kFxFeed = 7,
  kNavFeed = 8,
  kFestiveFeed = 9,
  kDiscordFeed = 10,
  kFeedCount = 11,
};

// One LauncherUI call: a JSON value, or (raw) a JSON text passed on exactly as received.
struct PageCall {
  std::string name;
  nlohmann::json value;
  bool raw = false;
  std::string rawText;  // when raw: the feed body, or "null"
};

struct Balloon {
  std::string title;
  std::string text;
};

// What was last announced, as the settings' [notify] section keeps it.
struct NotifyMarkers {
  std::string lastMaintenance;  // "1", "0", or empty before the first status document ever
  std::string lastNews;
  std::string lastSeason;
  std::string lastTip;
  bool operator==(const NotifyMarkers&) const = default;
};

struct FeedContext {
  bool notifyEvents = true;         // balloons are shown only when on
  bool embeddingAvailable = false;  // site pages can open inside the launcher
  NotifyMarkers markers;
};

// What the status feed says of maintenance; the launcher's status follows it.
struct MaintenanceReport {
  bool on = false;
  std::string message;  // empty when the feed gives none
};

struct FeedEffects {
  std::vector<PageCall> calls;    // in order
  std::vector<Balloon> balloons;  // already gated by notifyEvents
  NotifyMarkers markers;          // the markers after this document
  bool markersChanged = false;    // then they are saved
  std::optional<MaintenanceReport> maintenance;  // the status feed only
  bool refreshAccount = false;    // the navigation enables the account panel
};

// `index` is the feed's number; a body that is not one whole JSON document within the depth
// limit (base::parseDocument), or an index out of range, has no effects.
FeedEffects readFeed(int index, const std::string& body, const FeedContext& context);

}  // namespace varnok::feeds
