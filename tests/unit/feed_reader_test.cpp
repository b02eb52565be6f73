// Reading the feed documents: the page calls each feed makes, the lists cut to length, the clamps
// and defaults, the balloons and the markers that remember what was announced.
#include "feeds/feed_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/ini_file.h"
#include "base/json_members.h"

namespace varnok::feeds {
namespace {

using nlohmann::json;

const char kServersBack[] = "Servers are back \xE2\x80\x94 you can play again.";

// The markers stand in the order maintenance, news title, season title, tip text. An empty one
// means that nothing was seen yet, which is why a first document fills it without a balloon.
FeedContext withMarkers(NotifyMarkers markers, bool notifyEvents = true) {
  FeedContext context;
  context.notifyEvents = notifyEvents;
  context.markers = std::move(markers);
  return context;
}

// dump() gives a compact body with sorted keys. Tests where the exact bytes matter, or where the
// body is no valid JSON, call readFeed themselves.
FeedEffects read(int index, const json& document, const FeedContext& context = {}) {
  return readFeed(index, document.dump(), context);
}

std::vector<std::string> callNames(const FeedEffects& effects) {
  std::vector<std::string> names;
  for (const auto& call : effects.calls) names.push_back(call.name);
  return names;
}

// The value of the one call of that name (null when there is none).
json valueOf(const FeedEffects& effects, const std::string& name) {
  // Takes the first match. A call whose value is null looks the same as no call, so tests that
  // care about the difference compare callNames as well.
  for (const auto& call : effects.calls) {
    if (call.name == name) return call.value;
  }
  return nullptr;
}

json items(int count, const json& item) {
  json list = json::array();
  for (int i = 0; i < count; ++i) list.push_back(item);
  return list;
}

TEST(FeedReaderFields, ClampedIntegersAndWords) {
  json doc = json::parse(R"({"f": -7.9, "big": 1e300, "neg": -1e300, "u": 18446744073709551615, "i64": 5000000000,
                             "s": "12", "b": true, "w": "snow", "W": "Snow"})");
  // Each row gives a member, its bounds, the fallback and the result. The i64 row shows why
  // saturation matters: 5000000000 cast to 32 bits would wrap to 705032704, a plausible number,
  // where the largest int is expected.
  struct Case {
    const char* name;
    int min, max, fallback, expected;
  } cases[] = {
      {"f", -100, 100, 0, -7},         // truncated toward zero
      {"big", 0, 300, 1, 300},          // beyond 32 bits saturates, then clamps
      {"neg", -5, 5, 0, -5},
      {"u", 0, 1000, 0, 1000},
      {"i64", std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 0, std::numeric_limits<int>::max()},
      {"s", 0, 100, 42, 42},            // a string is no number
      {"b", 0, 100, 42, 42},            // nor is a boolean
      {"missing", 2000, 2100, 1999, 2000},  // the fallback is clamped too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(base::clampedIntMember(doc, c.name, c.min, c.max, c.fallback), c.expected);
  }
  EXPECT_EQ(base::wordMember(doc, "w", {"none", "snow"}, "none"), "snow");
  EXPECT_EQ(base::wordMember(doc, "W", {"none", "snow"}, "none"), "none");  // case-sensitive
  EXPECT_EQ(base::wordMember(doc, "b", {"none", "snow"}, "none"), "none");
  EXPECT_EQ(base::clampedIntMember(json::array({1}), "x", 0, 9, 3), 3);  // a non-object has no members
}

TEST(FeedReader, BadDocumentsAndIndexesHaveNoEffects) {
  using namespace std::string_literals;
  FeedContext context = withMarkers({"0", "A", "S", "T"});
  struct Case {
    int index;
    std::string body;
  } cases[] = {
      {kStatusFeed, "{\"maintenance\": tru"}, {kNewsFeed, ""}, {-1, "{}"}, {kFeedCount, "{}"},
      // Feeds that need an object root.
      {kStatusFeed, "[]"}, {kLinksFeed, "[]"}, {kTipsFeed, "[]"}, {kFxFeed, "[]"}, {kDiscordFeed, "[5]"},
      {kNewsFeed, "[{\"title\": \"\xFF\"}]"},  // not UTF-8: not JSON
      // Not one whole document: the parser would stop at the NUL and take the news before it.
      {kNewsFeed, "[{\"title\":\"X\"}]\0);alert(1)//"s},
      {kChangelogFeed, "[]\0"s},
      // Nested deeper than any feed is: refused before anything walks it.
      {kNewsFeed, "[{\"title\":\"X\",\"x\":" + std::string(100, '[') + std::string(100, ']') + "}]"},
      {kStatusFeed, "{\"online\":true,\"x\":" + std::string(200000, '[') + std::string(200000, ']') + "}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + " " + c.body);
    FeedEffects effects = readFeed(c.index, c.body, context);
    EXPECT_TRUE(effects.calls.empty());
    EXPECT_TRUE(effects.balloons.empty());
    EXPECT_FALSE(effects.markersChanged);
    EXPECT_EQ(effects.markers, context.markers);
    EXPECT_FALSE(effects.maintenance);
  }
}

TEST(FeedReaderStatus, ServerAndStats) {
  json stat = {{"label", "Guilds"}, {"value", 3120}, {"icon", "star"}};
  // Entries are checked before the list is cut. The string, the empty label and the numeric label
  // fall out, Heroes stays, and of the four good entries three still fit into the limit of four.
  json doc = {{"online", true},
              {"players", 12.5},
              {"maintenanceUntil", "18:00"},
              {"stats", json::array({"text", {{"label", ""}}, {{"label", 7}}, {{"label", "Heroes"}, {"value", "9"}, {"icon", 3}},
                                     stat, stat, stat, stat})}};
  FeedEffects effects = read(kStatusFeed, doc);
  EXPECT_EQ(callNames(effects), (std::vector<std::string>{"setServer", "setStats"}));
  EXPECT_EQ(valueOf(effects, "setServer"), json::parse(R"({"online": true, "players": 12.5, "maintenanceUntil": "18:00"})"));
  json stats = valueOf(effects, "setStats");
  ASSERT_EQ(stats.size(), 4u);
  // A mistyped value becomes 0 because the member is required, while a mistyped icon is simply
  // left out.
  EXPECT_EQ(stats[0], json::parse(R"({"label": "Heroes", "value": 0})"));  // wrong-typed value and icon
  EXPECT_EQ(stats[1], stat);

  // Mistyped members read as absent: online by default, players null, no time; stats still sent.
  effects = read(kStatusFeed, {{"online", "yes"}, {"players", "many"}, {"maintenanceUntil", nullptr}, {"stats", {}}});
  // A missing player count is sent as null, but a missing time leaves the member out altogether.
  EXPECT_EQ(valueOf(effects, "setServer"), json::parse(R"({"online": true, "players": null})"));
  EXPECT_EQ(valueOf(effects, "setStats"), json::array());
}

TEST(FeedReaderStatus, MaintenanceMarkerBalloonsAndReport) {
  // The marker is "" before any document, then "0" or "1". A balloon needs a change from a known
  // marker and notifications switched on. The marker itself follows the document in either case,
  // so switching notifications on later does not announce an old change.
  struct Case {
    const char* what;
    std::string marker;
    json doc;
    bool notifyEvents;
    std::vector<std::string> balloon;  // title, text; empty for none
    std::string markerAfter;
    bool reportOn;
    std::string reportMessage;
  } cases[] = {
      {"first document ever", "", {{"maintenance", true}}, true, {}, "1", true, ""},
      {"first document, no maintenance", "", json::object(), true, {}, "0", false, ""},
      {"over", "1", {{"maintenance", false}}, true, {"Maintenance is over", kServersBack}, "0", false, ""},
      {"started, default text", "0", {{"maintenance", true}, {"message", nullptr}}, true,
       {"Maintenance started", "Servers are down for maintenance."}, "1", true, ""},
      {"started, message", "0", {{"maintenance", true}, {"message", "Back at 18:00"}}, true,
       {"Maintenance started", "Back at 18:00"}, "1", true, "Back at 18:00"},
      {"started, empty message", "0", {{"maintenance", true}, {"message", ""}}, true,
       {"Maintenance started", "Servers are down for maintenance."}, "1", true, ""},
      {"notifications off still mark", "0", {{"maintenance", true}}, false, {}, "1", true, ""},
      {"unchanged still reported", "1", {{"maintenance", true}, {"message", "m"}}, true, {}, "1", true, "m"},
      {"mistyped reads as off", "1", {{"maintenance", "yes"}}, true, {"Maintenance is over", kServersBack}, "0", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The other three markers hold letters of their own, so the comparison below also shows that
    // the status feed leaves them alone.
    FeedEffects effects = read(kStatusFeed, c.doc, withMarkers({c.marker, "n", "s", "t"}, c.notifyEvents));
    if (c.balloon.empty()) {
      EXPECT_TRUE(effects.balloons.empty());
    } else {
      // ASSERT leaves the test on a wrong count, so balloons[0] is never read from an empty list.
      ASSERT_EQ(effects.balloons.size(), 1u);
      EXPECT_EQ(effects.balloons[0].title, c.balloon[0]);
      EXPECT_EQ(effects.balloons[0].text, c.balloon[1]);
    }
    EXPECT_EQ(effects.markers, (NotifyMarkers{c.markerAfter, "n", "s", "t"}));
    EXPECT_EQ(effects.markersChanged, c.markerAfter != c.marker);
    // The report comes with every readable status document, also when nothing changed, unlike the
    // balloon.
    ASSERT_TRUE(effects.maintenance);
    EXPECT_EQ(effects.maintenance->on, c.reportOn);
    EXPECT_EQ(effects.maintenance->message, c.reportMessage);
  }
}

TEST(FeedReader, ThePageGetsWhatWasReadRebuiltAndCutToWhatItShows) {
  json news = json::array({"not an item",
                           {{"tag", "NEWS"}, {"title", "Caf\u00e9"}, {"image", "assets/news-1.png"},
                            {"url", "https://varnok.example/n/1"}, {"x", json::array({json::array()})}},
                           {{"title", 5}, {"url", "http://varnok.example/plain"}, {"tag", nullptr}},
                           {{"title", "third"}, {"url", "javascript:alert(1)"}}, {{"title", "fourth"}}});
  json changelog = json::array({{{"version", "2.70"}, {"date", "May"}, {"text", "a\nb"}, {"extra", {{"k", 1}}}}, 7});
  for (int i = 0; i < 30; ++i) changelog.push_back({{"version", "1." + std::to_string(i)}, {"text", "t"}});
  json season = {{"kicker", "WINTER"},  {"title", "Frost"},     {"description", "Snow"},
                 {"startsAt", "2026-12-21T18:00:00+01:00"}, {"detailsUrl", "http://varnok.example/e"},
                 {"background", "assets/bg.png"},           {"extra", {{"deep", true}}}};
  struct Case {
    int index;
    json document;
    const char* name;
    json shown;
  } cases[] = {
      {kNewsFeed, news, "setNews",
       json::array({{{"tag", "NEWS"}, {"title", "Caf\u00e9"}, {"image", "assets/news-1.png"},
                     {"url", "https://varnok.example/n/1"}},
                    json::object(),
                    {{"title", "third"}}})},
      {kNewsFeed, {{"an", "object"}}, "setNews", json::array()},
      {kChangelogFeed, changelog, "setChangelog", nullptr},  // checked below
      {kChangelogFeed, json::object(), "setChangelog", json::array()},  // shown whatever its content
      {kSeasonFeed, season, "setSeason",
       {{"kicker", "WINTER"}, {"title", "Frost"}, {"description", "Snow"}, {"startsAt", "2026-12-21T18:00:00+01:00"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document.dump().substr(0, 80));
    FeedEffects effects = read(c.index, c.document);
    ASSERT_FALSE(effects.calls.empty());
    EXPECT_EQ(effects.calls[0].name, c.name);
    EXPECT_FALSE(effects.calls[0].raw);
    if (!c.shown.is_null()) {
      EXPECT_EQ(effects.calls[0].value, c.shown);
    }
  }

  // The update notes: their three members, the twenty first entries in the site's order.
  json notes = valueOf(read(kChangelogFeed, changelog), "setChangelog");
  ASSERT_EQ(notes.size(), 20u);
  EXPECT_EQ(notes[0], json::parse(R"({"version": "2.70", "date": "May", "text": "a\nb"})"));
  EXPECT_EQ(notes[1], json::parse(R"({"version": "1.0", "text": "t"})"));
  EXPECT_EQ(notes[19]["version"], "1.18");
}

TEST(FeedReaderNews, FirstTitleIsAnnouncedOnceWhenItChanges) {
  json doc = json::array({{{"tag", "NEWS"}, {"title", "B"}}, {{"title", "C"}}});
  // The marker holds "A" and the first title is "B", so the change is announced. The second item,
  // "C", plays no part.
  FeedEffects effects = read(kNewsFeed, doc, withMarkers({"0", "A", "", ""}));
  ASSERT_EQ(effects.balloons.size(), 1u);
  EXPECT_EQ(effects.balloons[0].title, "Varnok news");
  EXPECT_EQ(effects.balloons[0].text, "B");
  EXPECT_EQ(effects.markers.lastNews, "B");
  EXPECT_TRUE(effects.markersChanged);

  // Feeds the returned markers back in, as a caller does that keeps them between reads: the same
  // document is then quiet.
  effects = read(kNewsFeed, doc, withMarkers(effects.markers));
  EXPECT_TRUE(effects.balloons.empty());
  EXPECT_FALSE(effects.markersChanged);

  // None of these raises a balloon, but they differ in the marker. The first two have a usable
  // title and move it to "B"; in the others there is no title to take, so "A" stays. The page gets
  // its setNews call in all of them.
  struct Case {
    const char* what;
    json doc;
    std::string lastNews;
    bool notifyEvents;
    std::string lastNewsAfter;
  } quiet[] = {
      {"first news ever", doc, "", true, "B"},
      {"notifications off still mark", doc, "A", false, "B"},
      {"first item not an object", json::array({"B"}), "A", true, "A"},
      {"title not a string", json::array({{{"title", 5}}}), "A", true, "A"},
      // An empty title is no news: announcing it and marking "" would lose the marker.
      {"empty title", json::array({{{"title", ""}}}), "A", true, "A"},
      {"empty list", json::array(), "A", true, "A"},
      {"object root", {{"title", "B"}}, "A", true, "A"},
  };
  for (const auto& c : quiet) {
    SCOPED_TRACE(c.what);
    effects = read(kNewsFeed, c.doc, withMarkers({"", c.lastNews, "", ""}, c.notifyEvents));
    EXPECT_TRUE(effects.balloons.empty());
    EXPECT_EQ(effects.markers.lastNews, c.lastNewsAfter);
    EXPECT_EQ(callNames(effects), std::vector<std::string>{"setNews"});
  }
}

// A title longer than the settings file gives back is marked as it will read back, so the next
// start does not announce it again.
TEST(FeedReader, LongTitlesAreAnnouncedOnceAcrossRestarts) {
  std::string longText;
  for (int i = 0; i < 700; ++i) longText += "N\xC3\xA9";  // 1,400 characters, two of three bytes each
  struct Case {
    int index;
    json document;
    std::string NotifyMarkers::*marker;
  } cases[] = {
      {kNewsFeed, json::array({{{"title", longText}}}), &NotifyMarkers::lastNews},
      {kSeasonFeed, {{"title", longText}}, &NotifyMarkers::lastSeason},
      {kTipsFeed, {{"enabled", true}, {"notify", true}, {"items", json::array({{{"text", longText}}})}},
       &NotifyMarkers::lastTip},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    NotifyMarkers before{"0", "old", "old", "old"};
    FeedEffects first = read(c.index, c.document, withMarkers(before));
    ASSERT_EQ(first.balloons.size(), 1u);
    EXPECT_NE((first.balloons[0].title + first.balloons[0].text).find(longText), std::string::npos)
        << "the balloon shows it whole";

    // Saved and loaded again as the settings store does.
    base::IniFile ini;
    ini.set("notify", "marker", first.markers.*c.marker);
    NotifyMarkers restarted = first.markers;
    restarted.*c.marker = base::IniFile::parse(ini.render()).get("notify", "marker");
    FeedEffects next = read(c.index, c.document, withMarkers(restarted));
    EXPECT_TRUE(next.balloons.empty());
    EXPECT_FALSE(next.markersChanged);
  }
}

TEST(FeedReaderSeason, TitleMarkerBalloonAndBackground) {
  struct Case {
    const char* what;
    json doc;
    std::string lastSeason;
    std::vector<std::string> balloon;
    json background;  // null: no call
  } cases[] = {
      {"new season with description", {{"title", "Frost"}, {"description", "Snow falls"}, {"background", "https://x/b.png"}},
       "Harvest", {"New event: Frost", "Snow falls"}, "https://x/b.png"},
      {"no description", {{"title", "Frost"}, {"description", 3}, {"background", ""}}, "Harvest",
       {"New event: Frost", "Check the launcher for details."}, nullptr},
      {"empty description", {{"title", "Frost"}, {"description", ""}}, "Harvest",
       {"New event: Frost", "Check the launcher for details."}, nullptr},
      {"first season ever", {{"title", "Frost"}, {"background", nullptr}}, "", {}, nullptr},
      {"same season", {{"title", "Frost"}, {"background", "assets/bg.png"}}, "Frost", {}, "assets/bg.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FeedEffects effects = read(kSeasonFeed, c.doc, withMarkers({"", "", c.lastSeason, ""}));
    ASSERT_FALSE(effects.calls.empty());
    json shown = {{"title", "Frost"}};  // the background goes by its own call
    if (c.doc.contains("description") && c.doc.at("description").is_string()) shown["description"] = c.doc.at("description");
    EXPECT_EQ(effects.calls[0].value, shown);
    if (c.balloon.empty()) {
      EXPECT_TRUE(effects.balloons.empty());
    } else {
      ASSERT_EQ(effects.balloons.size(), 1u);
      EXPECT_EQ(effects.balloons[0].title, c.balloon[0]);
      EXPECT_EQ(effects.balloons[0].text, c.balloon[1]);
    }
    EXPECT_EQ(effects.markers.lastSeason, "Frost");
    EXPECT_EQ(valueOf(effects, "setBackground"), c.background);
  }

  // Without a title the page clears its season and the marker stays.
  for (const json& doc : {json::object(), json{{"title", ""}, {"background", "https://x/b.png"}}, json{{"title", 1}},
                          json::array({{{"title", "Frost"}}})}) {
    SCOPED_TRACE(doc.dump());
    FeedEffects effects = read(kSeasonFeed, doc, withMarkers({"", "", "Harvest", ""}));
    ASSERT_EQ(effects.calls.size(), 1u);
    EXPECT_EQ(effects.calls[0].name, "setSeason");
    EXPECT_TRUE(effects.calls[0].raw);
    EXPECT_EQ(effects.calls[0].rawText, "null");
    EXPECT_TRUE(effects.balloons.empty());
    EXPECT_FALSE(effects.markersChanged);
  }
}

TEST(FeedReaderLinks, OnlyHttpsUrlsAreKept) {
  // A plain http link would open in the browser unencrypted: refused like any other scheme.
  json doc = {{"website", "https://varnok.example"}, {"shop", "http://shop.example/x"}, {"vote", "ftp://x"},
              {"news", "HTTPS://upper"}, {"discord", " https://lead"}, {"support", 5}, {"account", nullptr}};
  EXPECT_EQ(valueOf(read(kLinksFeed, doc), "setLinks"), json::parse(R"({"website": "https://varnok.example"})"));
  EXPECT_TRUE(read(kLinksFeed, {{"vote", "javascript:alert(1)"}}).calls.empty());
  EXPECT_TRUE(read(kLinksFeed, json::object()).calls.empty());
}

TEST(FeedReaderFeatures, CardsAreCheckedAndCutToFour) {
  json card = {{"tag", "NEW"}, {"title", "Arena"}, {"text", "Fight"}, {"icon", "trophy"}, {"url", "https://x/arena"},
               {"isNew", true}};
  // The first three entries have no usable title and are skipped without using up a place. Shop
  // stays but loses its numeric tag and its relative address, and "yes" is not a boolean, so isNew
  // is false. Three of the five full cards then fill the list.
  json doc = json::array({"text", {{"title", ""}}, {{"text", "no title"}},
                          {{"title", "Shop"}, {"tag", 1}, {"url", "assets/shop.html"}, {"isNew", "yes"}}});
  for (int i = 0; i < 5; ++i) doc.push_back(card);
  json features = valueOf(read(kFeaturesFeed, doc), "setFeatures");
  ASSERT_EQ(features.size(), 4u);
  EXPECT_EQ(features[0], json::parse(R"({"title": "Shop", "isNew": false})"));
  EXPECT_EQ(features[1], card);
  // An object root is read as an empty list, and the call is still made so that the page gets an
  // empty set of cards.
  EXPECT_EQ(valueOf(read(kFeaturesFeed, json::object()), "setFeatures"), json::array());
}

TEST(FeedReaderTips, ListAndDefaults) {
  json doc = {{"enabled", true}, {"rotateSeconds", 0}, {"notify", true},
              {"items", json::array({"x", {{"text", ""}}, {{"text", "Drink"}, {"url", "mailto:x"}}})}};
  // With "Drink" there are 14 good tips for 12 places. Drink takes index 0 and loses its mailto
  // address, and Tip 0 to Tip 10 take 1 to 11, which is why the last one is Tip 10.
  for (int i = 0; i < 13; ++i) doc["items"].push_back({{"text", "Tip " + std::to_string(i)}, {"url", "https://x/t"}});
  json tips = valueOf(read(kTipsFeed, doc), "setTips");
  EXPECT_EQ(tips["enabled"], true);
  EXPECT_EQ(tips["rotateSeconds"], 0);
  // notify is for the balloon decision only and is not passed to the page.
  EXPECT_FALSE(tips.contains("notify"));
  ASSERT_EQ(tips["items"].size(), 12u);
  EXPECT_EQ(tips["items"][0], json::parse(R"({"text": "Drink"})"));
  EXPECT_EQ(tips["items"][11], json::parse(R"({"text": "Tip 10", "url": "https://x/t"})"));

  // Mistyped members fall back one by one: 1 is not a boolean, "9" is not a number and gives 25,
  // "x" is not a list.
  EXPECT_EQ(valueOf(read(kTipsFeed, {{"enabled", 1}, {"rotateSeconds", "9"}, {"items", "x"}}), "setTips"),
            json::parse(R"({"enabled": false, "rotateSeconds": 25, "items": []})"));
  // Cut toward zero but not clamped: 0 and negative periods go through to the page as they are.
  EXPECT_EQ(valueOf(read(kTipsFeed, {{"rotateSeconds", -7.8}}), "setTips")["rotateSeconds"], -7);
}

// Unlike news and status, switching notifications off leaves the tip marker as it was, so the tip
// can still be announced after they are switched on. The first tip ever only sets the marker.
TEST(FeedReaderTips, FirstTipBalloonNeedsNotifyEnabledItemsAndNotifications) {
  json doc = {{"enabled", true}, {"notify", true}, {"items", json::array({{{"text", "New tip"}}})}};
  // Returns a copy of the announcing document with one member replaced, so each quiet case differs
  // from the announced one in a single condition.
  auto withChange = [&](const char* name, json value) {
    json changed = doc;
    changed[name] = std::move(value);
    return changed;
  };
  struct Case {
    const char* what;
    json doc;
    std::string lastTip;
    bool notifyEvents;
    bool balloon;
    std::string lastTipAfter;
  } cases[] = {
      {"announced", doc, "Old tip", true, true, "New tip"},
      {"first tip ever", doc, "", true, false, "New tip"},
      {"same tip", doc, "New tip", true, false, "New tip"},
      {"notifications off leave the marker", doc, "Old tip", false, false, "Old tip"},
      {"notify off", withChange("notify", false), "Old tip", true, false, "Old tip"},
      {"notify mistyped", withChange("notify", "true"), "Old tip", true, false, "Old tip"},
      {"tips disabled", withChange("enabled", false), "Old tip", true, false, "Old tip"},
      {"no items", withChange("items", json::array()), "Old tip", true, false, "Old tip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FeedEffects effects = read(kTipsFeed, c.doc, withMarkers({"1", "n", "s", c.lastTip}, c.notifyEvents));
    ASSERT_EQ(effects.balloons.size(), c.balloon ? 1u : 0u);
    if (c.balloon) {
      EXPECT_EQ(effects.balloons[0].title, "Varnok tip");
      EXPECT_EQ(effects.balloons[0].text, "New tip");
    }
    EXPECT_EQ(effects.markers, (NotifyMarkers{"1", "n", "s", c.lastTipAfter}));
    EXPECT_EQ(effects.markersChanged, c.lastTip != c.lastTipAfter);
  }
}

// A marker outlives the run in the settings file, which keeps a text on one line, without
// blanks at its ends and cut to 1,023 characters: a title of another form is marked as the file
// keeps it, so that the next start does not announce it again. A title that keeps as nothing
// marks nothing.
TEST(FeedReaderMarkers, TitlesAreMarkedAsTheSettingsKeepThem) {
  const std::string longTitle = std::string(1100, 'x');
  struct Case {
    const char* what;
    int index;
    json doc;  // its title is `title`
    std::string title;
    std::string marker;
  } cases[] = {
      {"news with a line break", kNewsFeed, json::array({{{"title", "Two\nlines "}}}), "Two\nlines ", "Two lines"},
      {"long news", kNewsFeed, json::array({{{"title", longTitle}}}), longTitle, std::string(1023, 'x')},
      {"season", kSeasonFeed, {{"title", " Frost\r\n"}}, " Frost\r\n", "Frost"},
      {"tip", kTipsFeed, {{"enabled", true}, {"notify", true}, {"items", {{{"text", "Tab\nkey"}}}}}, "Tab\nkey",
       "Tab key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NotifyMarkers old{"0", "Old", "Old", "Old"};
    FeedEffects effects = read(c.index, c.doc, withMarkers(old));
    ASSERT_EQ(effects.balloons.size(), 1u);
    // Shown as the site wrote it.
    EXPECT_NE((effects.balloons[0].title + effects.balloons[0].text).find(c.title), std::string::npos);
    NotifyMarkers marked = effects.markers;
    EXPECT_EQ(c.index == kNewsFeed ? marked.lastNews : c.index == kSeasonFeed ? marked.lastSeason : marked.lastTip,
              c.marker);
    // The next start reads the marker back from the file as it was kept.
    effects = read(c.index, c.doc, withMarkers(marked));
    EXPECT_TRUE(effects.balloons.empty());
    EXPECT_FALSE(effects.markersChanged);
  }

  FeedEffects blank = read(kNewsFeed, json::array({{{"title", " \n "}}}), withMarkers({"0", "Old", "", ""}));
  EXPECT_TRUE(blank.balloons.empty());
  EXPECT_EQ(blank.markers.lastNews, "Old");
}

TEST(FeedReaderFx, ClampsAndDefaults) {
  // dustCount is held to 0..40 with 16 as default, opacity to 10..100 with 70. Numbers are cut
  // before the clamp, so 55.7 gives 55 and 150.9 gives 100. A switch that is not a real boolean
  // takes its default, so "on" leaves enabled false and 0 leaves aurora true.
  struct Case {
    json doc;
    json expected;
  } cases[] = {
      {json::object(), R"({"enabled": false, "starfield": true, "aurora": true, "dust": true, "dustCount": 16, "opacity": 70})"_json},
      {{{"enabled", true}, {"starfield", false}, {"dustCount", 99}, {"opacity", 5}},
       R"({"enabled": true, "starfield": false, "aurora": true, "dust": true, "dustCount": 40, "opacity": 10})"_json},
      {{{"dustCount", -3}, {"opacity", 150.9}, {"aurora", 0}},
       R"({"enabled": false, "starfield": true, "aurora": true, "dust": true, "dustCount": 0, "opacity": 100})"_json},
      {{{"enabled", "on"}, {"dust", nullptr}, {"dustCount", "9"}, {"opacity", 55.7}},
       R"({"enabled": false, "starfield": true, "aurora": true, "dust": true, "dustCount": 16, "opacity": 55})"_json},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc.dump());
    EXPECT_EQ(valueOf(read(kFxFeed, c.doc), "setFx"), c.expected);
  }
}

TEST(FeedReaderNav, ItemsByModeAndEmbedding) {
  // An item needs a key, though an empty one will do. A mode that is missing or not a string reads
  // as external, but an unknown word, such as "popup" or "Native" with a capital, drops the item.
  // For "bad" the numeric label becomes empty, the local address is left out and "no" falls back
  // to enabled.
  json doc = {{"items", json::array({
                            {{"key", "home"}, {"mode", "native"}, {"icon", "home"}},
                            {{"key", "wiki"}, {"mode", "embedded"}, {"url", "https://x/wiki"}},
                            {{"key", "odd"}, {"mode", "popup"}},
                            {{"key", "Native"}, {"mode", "Native"}},
                            {{"key", ""}, {"url", "https://x/shop"}, {"enabled", false}},
                            {{"key", "bad"}, {"mode", 3}, {"label", 4}, {"url", "/local"}, {"enabled", "no"}},
                            {{"label", "no key"}},
                            "text",
                        })}};
  json home = R"({"key": "home", "label": "", "icon": "home", "mode": "native", "page": "", "enabled": true})"_json;
  json wiki = R"({"key": "wiki", "label": "", "icon": "", "mode": "embedded", "page": "", "url": "https://x/wiki",
                  "enabled": true})"_json;
  json shop = R"({"key": "", "label": "", "icon": "", "mode": "external", "page": "", "url": "https://x/shop",
                  "enabled": false})"_json;
  json bad = R"({"key": "bad", "label": "", "icon": "", "mode": "external", "page": "", "enabled": true})"_json;

  // Embedding is off in a default context, so the embedded wiki item is left out of the first
  // result and returns at its own place once the flag is set.
  FeedContext context;
  EXPECT_EQ(valueOf(read(kNavFeed, doc, context), "setNav"), json::array({home, shop, bad}));
  context.embeddingAvailable = true;
  EXPECT_EQ(valueOf(read(kNavFeed, doc, context), "setNav"), json::array({home, wiki, shop, bad}));

  json many = {{"items", items(13, {{"key", "k"}})}};
  // 13 items are cut to 12.
  EXPECT_EQ(valueOf(read(kNavFeed, many), "setNav").size(), 12u);
  // A list of the wrong type still leads to a call, with an empty list.
  FeedEffects empty = read(kNavFeed, {{"items", "x"}});
  EXPECT_EQ(callNames(empty), std::vector<std::string>{"setNav"});
  EXPECT_EQ(valueOf(empty, "setNav"), json::array());
}

TEST(FeedReaderNav, AccountConfigAndRefresh) {
  // Only enabled starts as false; the other three members default to true, also when mistyped. A
  // refresh is asked for exactly when the account is enabled. An account that is not an object
  // gives no call at all.
  struct Case {
    json account;
    json expected;  // null: no call
    bool refresh;
  } cases[] = {
      {{{"enabled", true}, {"weekly", false}}, R"({"enabled": true, "characters": true, "weekly": false, "vote": true})"_json,
       true},
      {json::object(), R"({"enabled": false, "characters": true, "weekly": true, "vote": true})"_json, false},
      {{{"enabled", 1}, {"vote", "no"}}, R"({"enabled": false, "characters": true, "weekly": true, "vote": true})"_json,
       false},
      {true, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.account.dump());
    FeedEffects effects = read(kNavFeed, {{"account", c.account}});
    EXPECT_EQ(valueOf(effects, "setAccountConfig"), c.expected);
    EXPECT_EQ(effects.refreshAccount, c.refresh);
  }
}

// Each document still leads to a call, so the page hears that the decoration is off. That holds
// even for an array root, which other feeds answer with no call.
TEST(FeedReaderFestive, DisabledUnlessAKnownEventIsEnabled) {
  for (const json& doc : {json{{"enabled", true}, {"event", "easter"}}, json{{"enabled", true}, {"event", "Winter"}},
                          json{{"enabled", true}}, json{{"enabled", false}, {"event", "winter"}},
                          json{{"enabled", "true"}, {"event", "winter"}}, json::array()}) {
    SCOPED_TRACE(doc.dump());
    EXPECT_EQ(valueOf(read(kFestiveFeed, doc), "setFestive"), json::parse(R"({"enabled": false})"));
  }
}

TEST(FeedReaderFestive, MembersAreCheckedClampedAndDefaulted) {
  // What an enabled winter document without further members must give. The cases below state only
  // how they differ from it.
  json defaults = R"({"enabled": true, "event": "winter", "year": 2027,
      "weather": {"type": "none", "direction": "down", "density": 100, "size": 100, "speed": 100},
      "wind": {"strength": 100, "gusts": 100, "swirls": true, "streaks": false, "cursor": true},
      "nav": "none", "footer": "none", "panels": "none", "flyers": {"type": "none", "rate": 100},
      "collect": true, "replaceFx": true, "cobwebs": false, "hero": false})"_json;
  // patch() returns a changed copy and leaves defaults alone. "replace" throws on a path that does
  // not exist, so a mistyped path cannot pass unnoticed.
  auto expect = [&](json patch) { return defaults.patch(patch); };
  // Numbers are cut and then clamped: speed 19.9 becomes 19 and then 20, density 301 becomes 300,
  // year 2200.5 becomes 2100. A word outside a member's own list gives the default, so weather
  // type "rain" reads as "none" while the direction "up" beside it is kept.
  struct Case {
    json doc;
    json expected;
  } cases[] = {
      {json::object(), defaults},
      {{{"year", 1999}, {"weather", {{"type", "rain"}, {"direction", "up"}, {"density", 301}, {"size", 1}, {"speed", 19.9}}}},
       expect(R"([{"op": "replace", "path": "/year", "value": 2000},
                  {"op": "replace", "path": "/weather/direction", "value": "up"},
                  {"op": "replace", "path": "/weather/density", "value": 300},
                  {"op": "replace", "path": "/weather/size", "value": 30},
                  {"op": "replace", "path": "/weather/speed", "value": 20}])"_json)},
      {{{"year", 2200.5}, {"weather", {{"type", "snow"}}}, {"wind", {{"strength", -1}, {"streaks", true}, {"cursor", 0}}},
        {"flyers", {{"type", "bats"}, {"rate", 5}}}, {"nav", "icicles"}, {"footer", "gifts"}, {"panels", "snow"},
        {"collect", false}, {"replaceFx", "no"}, {"cobwebs", true}, {"hero", true}},
       expect(R"([{"op": "replace", "path": "/year", "value": 2100},
                  {"op": "replace", "path": "/weather/type", "value": "snow"},
                  {"op": "replace", "path": "/wind/strength", "value": 0},
                  {"op": "replace", "path": "/wind/streaks", "value": true},
                  {"op": "replace", "path": "/flyers/type", "value": "bats"},
                  {"op": "replace", "path": "/flyers/rate", "value": 10},
                  {"op": "replace", "path": "/nav", "value": "icicles"},
                  {"op": "replace", "path": "/footer", "value": "gifts"},
                  {"op": "replace", "path": "/panels", "value": "snow"},
                  {"op": "replace", "path": "/collect", "value": false},
                  {"op": "replace", "path": "/cobwebs", "value": true}])"_json)},
      // Sub-documents that are not objects read as empty ones.
      {{{"weather", "snow"}, {"wind", json::array({1})}, {"flyers", nullptr}, {"year", "2030"}}, defaults},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc.dump());
    json doc = c.doc;
    // Added to each case, because without both members the reader answers only with enabled false
    // and the rest would not be seen.
    doc["enabled"] = true;
    doc["event"] = "winter";
    EXPECT_EQ(valueOf(read(kFestiveFeed, doc), "setFestive"), c.expected);
  }
}

TEST(FeedReaderDiscord, OnlyAPositiveInteger) {
  // The bodies are texts because the spelling counts: 7.0 is parsed as a floating-point number and
  // refused, although its value is whole. The largest unsigned 64-bit number passes unchanged, so
  // the count must not go through a signed or 32-bit type.
  struct Case {
    const char* body;
    json expected;  // null: no call
  } cases[] = {
      {R"({"membersOnline": 42})", R"({"membersOnline": 42})"_json},
      {R"({"membersOnline": 18446744073709551615})", R"({"membersOnline": 18446744073709551615})"_json},
      {R"({"membersOnline": 0})", nullptr},
      {R"({"membersOnline": -3})", nullptr},
      {R"({"membersOnline": 2.5})", nullptr},
      {R"({"membersOnline": 7.0})", nullptr},
      {R"({"membersOnline": "7"})", nullptr},
      {R"({})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(valueOf(readFeed(kDiscordFeed, c.body, {}), "setDiscord"), c.expected);
  }
}

}  // namespace
}  // namespace varnok::feeds
