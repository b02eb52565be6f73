#include "feeds/feed_reader.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <utility>

#include "base/ini_file.h"
#include "base/json_members.h"
#include "base/utf8_text.h"

namespace varnok::feeds {
namespace {

using nlohmann::json;
using base::boolMember;
using base::clampedIntMember;
using base::intMember;
using base::stringMember;
using base::wordMember;

// As many items as the page shows of each list.
constexpr std::size_t kMaxNews = 3;
constexpr std::size_t kMaxStats = 4;
constexpr std::size_t kMaxFeatures = 4;
constexpr std::size_t kMaxTips = 12;
constexpr std::size_t kMaxNavItems = 12;
// The update notes dialog lists every entry it is given, newest version first; the site lists
// its notes newest first, and the twenty newest are plenty to scroll through.
constexpr std::size_t kMaxChangelogEntries = 20;
constexpr int kIntMin = std::numeric_limits<int>::min();
constexpr int kIntMax = std::numeric_limits<int>::max();

// Links and pictures from a feed open in the browser or load in the page: https only.
bool isFeedLink(const std::string& url) { return url.starts_with("https://"); }

// A "notify" marker as the settings file gives it back: a longer text would read back cut and
// never match again, so it would be announced at every start.
// What a marker remembers of a text: the form the settings file keeps it in (a line break as a
// blank, no blanks at the ends, cut to its length), so that after a restart the same text still
// matches its marker and is not announced again.
std::string storableMarker(const std::string& text) { return base::IniFile::keptValue(text); }

// Reads one document into `effects`; the site's documents are read member by member, a member of
// the wrong type counting as absent, so nothing here throws. The page gets only what was read,
// rebuilt here: never the site's text itself.
class Reader {
 public:
  Reader(const json& root, const FeedContext& context, FeedEffects& effects)
      : root_(root), context_(context), effects_(effects) {}

  void status();
  void news();
  void changelog();
  void season();
  void links();
  void features();
  void tips();
  void fx();
  void nav();
  void festive();
  void discord();

 private:
  void call(const char* name, json value) { effects_.calls.push_back({name, std::move(value), false, {}}); }
  void raw(const char* name, const std::string& text) { effects_.calls.push_back({name, nullptr, true, text}); }
  void notify(std::string title, std::string text) {
    if (context_.notifyEvents) effects_.balloons.push_back({std::move(title), std::move(text)});
  }
  // A non-empty string member, or nullptr.
  static const std::string* nonEmptyString(const json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return nullptr;
    return &it->get_ref<const std::string&>();
  }
  // Copies the member when it is a string (and, with linkOnly, an https address).
  static void copyString(const json& from, const char* name, json& to, bool linkOnly = false) {
    auto it = from.find(name);
    if (it == from.end() || !it->is_string()) return;
    if (linkOnly && !isFeedLink(it->get_ref<const std::string&>())) return;
    to[name] = *it;
  }
  // The first `max` objects of a list, each with those of its members `names` that are strings
  // and, when given, its https address `link`; an empty list when `list` is none.
  static json objectItems(const json& list, std::size_t max, std::initializer_list<const char*> names,
                          const char* link = nullptr) {
    json items = json::array();
    if (!list.is_array()) return items;
    for (const json& item : list) {
      if (items.size() == max) break;
      if (!item.is_object()) continue;
      json shown = json::object();
      for (const char* name : names) copyString(item, name, shown);
      if (link) copyString(item, link, shown, true);
      items.push_back(std::move(shown));
    }
    return items;
  }
  // A marker moves to `text` (as it can be stored); true when it changed. A text that is stored
  // as nothing (blanks only) leaves the marker as it is.
  static bool moveMarker(std::string& marker, const std::string& text, bool& wasEmpty) {
    const std::string stored = storableMarker(text);
    if (stored.empty() || stored == marker) return false;
    wasEmpty = marker.empty();
    marker = stored;
    return true;
  }
  // The array member, or an empty array.
  static const json& arrayMember(const json& object, const char* name) {
    static const json kEmpty = json::array();
    auto it = object.find(name);
    return it != object.end() && it->is_array() ? *it : kEmpty;
  }

  const json& root_;
  const FeedContext& context_;
  FeedEffects& effects_;
};

void Reader::status() {
  if (!root_.is_object()) return;
  json server = {{"online", boolMember(root_, "online", true)}, {"players", nullptr}};
  if (auto it = root_.find("players"); it != root_.end() && it->is_number()) server["players"] = *it;
  copyString(root_, "maintenanceUntil", server);
  call("setServer", std::move(server));

  json stats = json::array();
  for (const json& item : arrayMember(root_, "stats")) {
    // The limit counts accepted entries, so skipped ones take no slot: of five entries with the
    // second unlabelled, the other four all go through.
    if (stats.size() == kMaxStats) break;
    if (!item.is_object() || !nonEmptyString(item, "label")) continue;
    json stat = {{"label", item["label"]}, {"value", intMember(item, "value", 0)}};
    copyString(item, "icon", stat);
    stats.push_back(std::move(stat));
  }
  call("setStats", std::move(stats));

  MaintenanceReport report{boolMember(root_, "maintenance", false), stringMember(root_, "message")};
  // With marker "0", a document reporting maintenance gives "1", announces the start and stores
  // "1"; the next such document matches the marker and stays silent.
  std::string state = report.on ? "1" : "0";
  std::string& marker = effects_.markers.lastMaintenance;
  if (state != marker) {
    // The first status document ever only records the state.
    if (!marker.empty()) {
      if (report.on) {
        notify("Maintenance started", report.message.empty() ? "Servers are down for maintenance." : report.message);
      } else {
        notify("Maintenance is over", "Servers are back \xE2\x80\x94 you can play again.");
      }
    }
    // The marker moves even when balloons are turned off, so turning them on later does not
    // announce an old change.
    marker = state;
  }
  // The report is moved from, so this has to follow the balloon that reads its message.
  effects_.maintenance = std::move(report);
}

void Reader::news() {
  const json items = objectItems(root_, kMaxNews, {"tag", "title", "image"}, "url");
  call("setNews", items);
  // The first item the page shows is the news; an empty title is none: it would be announced
  // blank and leave no marker for the next one.
  if (items.empty()) return;
  const std::string* title = nonEmptyString(items[0], "title");
  bool first = false;
  if (title && moveMarker(effects_.markers.lastNews, *title, first) && !first) notify("Varnok news", *title);
}

void Reader::changelog() {
  call("setChangelog", objectItems(root_, kMaxChangelogEntries, {"version", "date", "text"}));
}

void Reader::season() {
  const std::string* title = root_.is_object() ? nonEmptyString(root_, "title") : nullptr;
  if (!title) {
    raw("setSeason", "null");
    return;
  }
  json shown = json::object();
  for (const char* name : {"kicker", "title", "description", "startsAt"}) copyString(root_, name, shown);
  copyString(root_, "detailsUrl", shown, true);
  call("setSeason", std::move(shown));
  bool first = false;
  if (moveMarker(effects_.markers.lastSeason, *title, first) && !first) {
    std::string description = stringMember(root_, "description");
    notify("New event: " + *title, description.empty() ? "Check the launcher for details." : description);
  }
  // A picture: the page takes an https address or a path of its own (its picture rule).
  if (const std::string* background = nonEmptyString(root_, "background")) call("setBackground", *background);
}

void Reader::links() {
  if (!root_.is_object()) return;
  json links = json::object();
  for (const auto& [key, value] : root_.items()) {
    if (value.is_string() && isFeedLink(value.get_ref<const std::string&>())) links[key] = value;
  }
  if (!links.empty()) call("setLinks", std::move(links));
}

void Reader::features() {
  json features = json::array();
  if (root_.is_array()) {
    for (const json& item : root_) {
      if (features.size() == kMaxFeatures) break;
      if (!item.is_object() || !nonEmptyString(item, "title")) continue;
      json feature = {{"title", item["title"]}, {"isNew", boolMember(item, "isNew", false)}};
      for (const char* name : {"tag", "text", "icon"}) copyString(item, name, feature);
      // A url that is not a web address is left out, but the feature itself stays in the list.
      copyString(item, "url", feature, true);
      features.push_back(std::move(feature));
    }
  }
  // Unlike the links, an empty list is sent too, even when the root is not an array.
  call("setFeatures", std::move(features));
}

void Reader::tips() {
  if (!root_.is_object()) return;
  json items = json::array();
  for (const json& item : arrayMember(root_, "items")) {
    if (items.size() == kMaxTips) break;
    if (!item.is_object() || !nonEmptyString(item, "text")) continue;
    json tip = {{"text", item["text"]}};
    copyString(item, "url", tip, true);
    items.push_back(std::move(tip));
  }
  bool enabled = boolMember(root_, "enabled", false);
  // The first tip is announced only when the site asks for it and the player wants balloons;
  // otherwise its marker stays as it is, so turning balloons on later announces the current tip.
  if (boolMember(root_, "notify", false) && enabled && !items.empty() && context_.notifyEvents) {
    const auto& text = items[0]["text"].get_ref<const std::string&>();
    bool first = false;
    if (moveMarker(effects_.markers.lastTip, text, first) && !first) notify("Varnok tip", text);
  }
  call("setTips", {{"enabled", enabled},
                   {"rotateSeconds", clampedIntMember(root_, "rotateSeconds", kIntMin, kIntMax, 25)},
                   {"items", std::move(items)}});
}

void Reader::fx() {
  if (!root_.is_object()) return;
  // The whole is off unless the document turns it on, while its layers default to on: {"enabled":
  // true} alone gives starfield, aurora and dust with dustCount 16 and opacity 70.
  call("setFx", {{"enabled", boolMember(root_, "enabled", false)},
                 {"starfield", boolMember(root_, "starfield", true)},
                 {"aurora", boolMember(root_, "aurora", true)},
                 {"dust", boolMember(root_, "dust", true)},
                 {"dustCount", clampedIntMember(root_, "dustCount", 0, 40, 16)},
                 {"opacity", clampedIntMember(root_, "opacity", 10, 100, 70)}});
}

void Reader::nav() {
  // A root that is not an object needs no check: its lookups find nothing, so setNav gets an empty
  // list and the account part is skipped.
  json items = json::array();
  for (const json& item : arrayMember(root_, "items")) {
    if (items.size() == kMaxNavItems) break;
    if (!item.is_object()) continue;
    auto key = item.find("key");
    if (key == item.end() || !key->is_string()) continue;
    // A missing mode counts as external. An unknown word hides the entry, as does "embedded" when
    // embedding is not available, and hidden entries do not count toward the limit.
    std::string mode = stringMember(item, "mode", "external");
    bool shown = mode == "native" || mode == "external" || (mode == "embedded" && context_.embeddingAvailable);
    if (!shown) continue;
    json entry = {{"key", *key},
                  {"label", stringMember(item, "label")},
                  {"icon", stringMember(item, "icon")},
                  {"mode", mode},
                  {"page", stringMember(item, "page")},
                  {"enabled", boolMember(item, "enabled", true)}};
    copyString(item, "url", entry, true);
    items.push_back(std::move(entry));
  }
  call("setNav", std::move(items));

  auto account = root_.find("account");
  // Without an account object the page gets no account settings and refreshAccount keeps its
  // initial value.
  if (account == root_.end() || !account->is_object()) return;
  bool enabled = boolMember(*account, "enabled", false);
  call("setAccountConfig", {{"enabled", enabled},
                            {"characters", boolMember(*account, "characters", true)},
                            {"weekly", boolMember(*account, "weekly", true)},
                            {"vote", boolMember(*account, "vote", true)}});
  effects_.refreshAccount = enabled;
}

void Reader::festive() {
  std::string event = wordMember(root_, "event",
                                 {"autumn", "halloween", "winter", "christmas", "newyear", "lunar", "valentine",
                                  "spring", "summer", "celebration"});
  // An event outside the word list ends up here as well, so the page is told "off" and never
  // receives an unknown event name.
  if (!boolMember(root_, "enabled", false) || event.empty()) {
    call("setFestive", {{"enabled", false}});
    return;
  }
  // A sub-object of another type reads as one without members.
  static const json kNone = json::object();
  // Hands out references into root_ or to the static kNone, so the three parts stay valid while
  // the call is built.
  auto part = [&](const char* name) -> const json& {
    auto it = root_.find(name);
    return it != root_.end() ? *it : kNone;
  };
  const json& weather = part("weather");
  const json& wind = part("wind");
  const json& flyers = part("flyers");
  // Words are checked against fixed lists and numbers against ranges, so a document with only
  // enabled and a known event still gives a full set: weather type "none", density 100, wind
  // strength 100. The hero member is false whatever the document says.
  call("setFestive",
       {{"enabled", true},
        {"event", event},
        {"year", clampedIntMember(root_, "year", 2000, 2100, 2027)},
        {"weather",
         {{"type", wordMember(weather, "type",
                              {"none", "leaves", "snow", "petals", "confetti", "hearts", "embers", "fireflies"}, "none")},
          {"direction", wordMember(weather, "direction", {"down", "up"}, "down")},
          {"density", clampedIntMember(weather, "density", 0, 300, 100)},
          {"size", clampedIntMember(weather, "size", 30, 300, 100)},
          {"speed", clampedIntMember(weather, "speed", 20, 300, 100)}}},
        {"wind",
         {{"strength", clampedIntMember(wind, "strength", 0, 300, 100)},
          {"gusts", clampedIntMember(wind, "gusts", 0, 300, 100)},
          {"swirls", boolMember(wind, "swirls", true)},
          {"streaks", boolMember(wind, "streaks", false)},
          {"cursor", boolMember(wind, "cursor", true)}}},
        {"nav", wordMember(root_, "nav",
                           {"none", "leafgarland", "spooky", "icicles", "lights", "tinsel", "redlanterns", "hearts",
                            "bunting", "festoon"},
                           "none")},
        {"footer", wordMember(root_, "footer", {"none", "pumpkins", "snow", "gifts", "eggs"}, "none")},
        {"panels", wordMember(root_, "panels", {"none", "spooky", "snow", "lantern"}, "none")},
        {"flyers",
         {{"type", wordMember(flyers, "type",
                              {"none", "spooky", "ghosts", "bats", "sleigh", "fireworks", "butterflies", "shootingstars"},
                              "none")},
          {"rate", clampedIntMember(flyers, "rate", 10, 300, 100)}}},
        {"collect", boolMember(root_, "collect", true)},
        {"replaceFx", boolMember(root_, "replaceFx", true)},
        {"cobwebs", boolMember(root_, "cobwebs", false)},
        {"hero", false}});
}

void Reader::discord() {
  if (!root_.is_object()) return;
  auto members = root_.find("membersOnline");
  // This holds for signed and unsigned integers alike; a fraction or a string makes no call.
  if (members == root_.end() || !members->is_number_integer()) return;
  // Each kind is read in its own type: -5 read as unsigned would turn into a huge positive number,
  // and a very large unsigned value read as signed could turn negative.
  bool positive = members->is_number_unsigned() ? members->get<std::uint64_t>() > 0 : members->get<std::int64_t>() > 0;
  if (positive) call("setDiscord", {{"membersOnline", *members}});
}

}  // namespace

FeedEffects readFeed(int index, const std::string& body, const FeedContext& context) {
  FeedEffects effects;
  effects.markers = context.markers;
  if (index < 0 || index >= kFeedCount) return effects;
  json root = base::parseDocument(body);
  if (root.is_discarded()) return effects;

  Reader reader(root, context, effects);
  switch (index) {
    case kStatusFeed: reader.status(); break;
    case kNewsFeed: reader.news(); break;
    case kChangelogFeed: reader.changelog(); break;
    case kSeasonFeed: reader.season(); break;
    case kLinksFeed: reader.links(); break;
    case kFeaturesFeed: reader.features(); break;
    case kTipsFeed: reader.tips(); break;
    case kFxFeed: reader.fx(); break;
    case kNavFeed: reader.nav(); break;
    case kFestiveFeed: reader.festive(); break;
    case kDiscordFeed: reader.discord(); break;
  }
  effects.markersChanged = effects.markers != context.markers;
  return effects;
}

}  // namespace varnok::feeds
