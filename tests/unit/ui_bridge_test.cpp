// The page bridge: what reaches the command table, the exact scripts sent to the page, and the
// boot pushes of "uiReady".
#include "host/ui_bridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/json_members.h"
#include "base/product.h"
#include "fakes/fake_page_view.h"
#include "host/page_calls.h"
#include "host/page_contract.h"
#include "host/settings_page.h"
#include "page/page_boot.h"

namespace varnok::host {
namespace {

using nlohmann::json;
using test::FakePageView;

// Both lists grow together, so payloads[i] belongs to commands[i].
struct Recorded {
  std::vector<std::string> commands;
  std::vector<json> payloads;
};

// A bridge whose "play", "uiBusy" and "hero" record what they get.
struct RecordingBridge {
  explicit RecordingBridge(Recorded& seen) {
    auto record = [&seen](const char* name) {
      return [&seen, name](const json& payload) {
        seen.commands.push_back(name);
        seen.payloads.push_back(payload);
      };
    };
    for (const char* name : {"play", "uiBusy", "hero"}) commands.add(name, record(name));
  }
  core::CommandTable commands;
  UiBridge bridge{commands};
};

TEST(UiBridgeDispatch, RoutesExactCommandNamesWithAnObjectPayload) {
  struct Case {
    const char* message;
    const char* command;  // nullptr: nothing runs
    json payload;
  };
  const Case cases[] = {
      {R"({"cmd":"play"})", "play", json::object()},
      {R"({"cmd":"play","payload":5})", "play", json::object()},
      {R"({"cmd":"play","payload":[1,2]})", "play", json::object()},
      {R"({"cmd":"play","payload":null})", "play", json::object()},
      {R"({"payload":{"busy":true},"cmd":"uiBusy"})", "uiBusy", {{"busy", true}}},
      {R"({"cmd":"PLAY"})", nullptr, {}},
      {R"({"cmd":"play "})", nullptr, {}},
      {R"({"cmd":"noSuchCommand"})", nullptr, {}},
      {R"({"cmd":5})", nullptr, {}},
      {R"({"payload":{}})", nullptr, {}},
      {R"(["play"])", nullptr, {}},
      {R"("play")", nullptr, {}},
      {R"(null)", nullptr, {}},
      {R"({"cmd":"play")", nullptr, {}},
      {"", nullptr, {}},
  };
  // Nested beyond the depth limit (base::kMaxJsonDepth): a handler copying or writing out such a
  // payload would recurse past the end of the stack. Within the limit it goes through.
  auto nested = [](int levels) {
    return R"({"cmd":"hero","payload":{"op":)" + std::string(levels, '[') + std::string(levels, ']') + "}}";
  };
  const std::string deep = nested(20000), deepest = nested(varnok::base::kMaxJsonDepth - 2);
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back({deep.c_str(), nullptr, {}});
  all.push_back({deepest.c_str(), "hero", json::parse(deepest)["payload"]});
  for (const auto& c : all) {
    Recorded seen;
    RecordingBridge rig(seen);
    rig.bridge.dispatch(c.message);
    if (!c.command) {
      EXPECT_TRUE(seen.commands.empty()) << std::string(c.message).substr(0, 80);
      continue;
    }
    ASSERT_EQ(seen.commands, std::vector<std::string>{c.command}) << std::string(c.message).substr(0, 80);
    EXPECT_EQ(seen.payloads[0], c.payload) << std::string(c.message).substr(0, 80);
  }
}

TEST(UiBridgeDispatch, EveryCommandOfThePageIsKnownAndOneWithoutAHandlerDoesNothing) {
  for (const char* name :
       {"uiReady", "play", "crashResume", "hero", "focusClient", "closeClient", "closeAllClients",
        "updateCloseAll", "updateLater", "pause", "resume", "retry", "repair", "applyUpdate",
        "checkLauncherUpdate", "clearCache", "login", "logout", "applySettings",
        "usageConsent", "chooseGamePath", "chooseInstallPath", "installConfirm", "gameConfigLoad",
        "gameConfigSave", "gameConfigClassic", "uiBusy", "openPage", "openPageExternal", "embedBounds",
        "closePage", "paneSuppress", "openExternal", "minimize", "close"}) {
    ASSERT_TRUE(isPageCommand(name)) << name;
    // Each name has a handler of its own.
    core::CommandTable commands;
    bool ran = false;
    ASSERT_TRUE(commands.add(name, [&ran](const json&) { ran = true; }));
    UiBridge bridge{commands};
    bridge.dispatch(json{{"cmd", name}}.dump());
    EXPECT_TRUE(ran) << name;
  }
  EXPECT_FALSE(isPageCommand("Close"));
  EXPECT_FALSE(isPageCommand(""));

  core::CommandTable none;
  UiBridge empty{none};
  empty.dispatch(R"({"cmd":"retry"})");  // recognised, no owner yet: nothing happens
}

TEST(UiBridgeDispatch, AnActionThatThrowsDoesNotEscape) {
  core::CommandTable commands;
  UiBridge bridge{commands};
  int after = 0;
  commands.add("hero", [](const json& payload) { (void)payload.at("op").get<int>(); });
  commands.add("play", [&after](const json&) { ++after; });
  EXPECT_NO_THROW(bridge.dispatch(R"({"cmd":"hero","payload":{"op":"state"}})"));
  bridge.dispatch(R"({"cmd":"play"})");
  EXPECT_EQ(after, 1);
}

TEST(PayloadMembers, MissingOrMistypedMembersTakeTheDefault) {
  json payload = json::parse(R"({"b":true,"s":"text","i":42,"f":-7.9,"big":1e300,"u":18446744073709551615,
                                 "wrongB":1,"wrongS":3,"wrongI":"5"})");
  EXPECT_TRUE(base::boolMember(payload, "b"));
  // The number 1 does not count as true; only a JSON boolean does.
  EXPECT_FALSE(base::boolMember(payload, "wrongB"));
  EXPECT_TRUE(base::boolMember(payload, "missing", true));
  EXPECT_EQ(base::stringMember(payload, "s"), "text");
  EXPECT_EQ(base::stringMember(payload, "wrongS", "d"), "d");
  EXPECT_EQ(base::intMember(payload, "i"), 42);
  // Fractions are cut toward zero, so -7.9 gives -7 and not -8.
  EXPECT_EQ(base::intMember(payload, "f"), -7);
  // Values too large for 64 signed bits are held at the maximum. Converting such a double directly
  // would be undefined, and 18446744073709551615, which is 2^64 - 1, would wrap to -1.
  EXPECT_EQ(base::intMember(payload, "big"), INT64_MAX);
  EXPECT_EQ(base::intMember(payload, "u"), INT64_MAX);
  // Text is not parsed as a number, so "5" gives the default 9.
  EXPECT_EQ(base::intMember(payload, "wrongI", 9), 9);
}

TEST(UiBridgeCalls, ScriptsHaveTheExactForms) {
  FakePageView view;
  core::CommandTable commands;
  UiBridge bridge{commands};
  bridge.setView(&view);

  // Members in ascending byte order ("é" is 0xC3 0xA9, after every ASCII name), compact, UTF-8 kept.
  bridge.callPage("setThing", json{{"z", 1}, {"\xC3\xA9t\xC3\xA9", "\xE2\x80\xA6"}, {"A", {{"b", nullptr}, {"a", true}}}});
  bridge.callPage("toast", "Caf\xC3\xA9 \"quoted\"\n");
  // Invalid UTF-8 is replaced, not thrown.
  bridge.callPage("toast", std::string("bad \xFF byte"));
  bridge.callPageRaw("setNews", "[ {\"b\":1, \"a\":2} ]");
  bridge.runPageScript("window.x = 1;");

  EXPECT_EQ(view.scripts, (std::vector<std::string>{
                              "LauncherUI.setThing({\"A\":{\"a\":true,\"b\":null},\"z\":1,\"\xC3\xA9t\xC3\xA9\":\"\xE2\x80\xA6\"})",
                              "LauncherUI.toast(\"Caf\xC3\xA9 \\\"quoted\\\"\\n\")",
                              "LauncherUI.toast(\"bad \xEF\xBF\xBD byte\")",
                              "LauncherUI.setNews([ {\"b\":1, \"a\":2} ])",
                              "window.x = 1;",
                          }));
}

TEST(UiBridgeCalls, DroppedWithoutAViewAndRoutedInSimpleMode) {
  core::CommandTable commands;
  UiBridge bridge{commands};
  bridge.callPage("setStatus", {{"state", "checking"}});  // no view: dropped, no crash
  bridge.callPageRaw("setNews", "[]");
  bridge.runPageScript("1");

  FakePageView view;
  bridge.setView(&view);
  std::vector<std::string> routed;
  bridge.setSimpleRoute([&routed](const std::string& name, const json& value) { routed.push_back(name + value.dump()); });
  bridge.callPage("setStatus", {{"state", "ready"}});
  bridge.callPage("setProgress", {{"progress", 5}});
  bridge.callPage("toast", "hi");
  bridge.callPage("setNews", json::array());
  bridge.callPageRaw("setNews", "[]");
  bridge.runPageScript("1");
  EXPECT_EQ(routed, (std::vector<std::string>{R"(setStatus{"state":"ready"})", R"(setProgress{"progress":5})",
                                              R"(toast"hi")"}));
  EXPECT_TRUE(view.scripts.empty());

  bridge.setSimpleRoute(nullptr);
  bridge.callPage("toast", "back");
  EXPECT_EQ(view.scripts, std::vector<std::string>{"LauncherUI.toast(\"back\")"});
}

// Boot pushes: the page view's scripts and the hooks in one log, in the order they happen.
struct BootRig {
  FakePageView view;
  core::CommandTable commands;
  UiBridge bridge{commands};
  core::Settings settings;
  page::PageBootFacts facts;
  page::PageBootState state;
  page::PageBootHooks hooks;
  bool engineIdle = true;
  bool installScreenShown = false;  // what the install's part of the boot answers

  BootRig() {
    bridge.setView(&view);
    view.setMessageHandler([this](const std::string& text) { bridge.dispatch(text); });
    auto mark = [this](const char* name) { return [this, name] { view.scripts.push_back(std::string("#") + name); }; };
    hooks.refreshAccount = mark("refreshAccount");
    hooks.startHeroOffer = mark("startHeroOffer");
    hooks.enterInstallMode = [this](bool firstBoot) {
      view.scripts.push_back(firstBoot ? "#enterInstallMode(first)" : "#enterInstallMode(later)");
      return installScreenShown;
    };
    hooks.refreshShellIcon = mark("refreshShellIcon");
    hooks.startUpdateSession = mark("startUpdateSession");
    hooks.sendBootEvent = mark("sendBootEvent");
    hooks.resendPatchState = mark("resendPatchState");
    hooks.fetchFeeds = mark("fetchFeeds");
    hooks.patchEngineIdle = [this] { return engineIdle; };
    commands.add("uiReady", [this](const json&) { page::bootPage(bridge, settings, facts, state, hooks); });
  }
  std::vector<std::string> boot() {
    view.scripts.clear();
    view.post(R"({"cmd":"uiReady"})");
    return view.scripts;
  }
};

std::string linksScript() { return "LauncherUI.setLinks(" + page::bootLinksValue().dump() + ")"; }

TEST(PageBoot, FirstBootFromAnInstallPushesInOrderAndStartsTheSession) {
  BootRig rig;
  rig.settings.language = "de";
  rig.settings.usageData = -1;
  rig.settings.user = "Ayla";
  rig.settings.coins = 5000000000;
  rig.settings.avatar = "https://img/a.png";
  rig.facts = {.embeddingAvailable = true, .installedGameVersion = 105, .gamePath = "/games/Varnok",
               .user = page::storedUserValue(rig.settings, true), .hasSessionToken = true};

  EXPECT_EQ(rig.boot(), (std::vector<std::string>{
                            "LauncherUI.setEmbedding(true)",
                            R"(LauncherUI.setVersions({"client":"1.05","launcher":"2.7.9"}))",
                            linksScript(),
                            R"(LauncherUI.setGamePath("/games/Varnok"))",
                            R"(LauncherUI.setUser({"avatarUrl":"https://img/a.png","coins":5000000000,"hasToken":true,"name":"Ayla"}))",
                            "#refreshAccount",
                            settingsMirrorScript(rig.settings),
                            R"(LauncherUI.setLanguage("de"))",
                            "LauncherUI.askUsage({})",
                            "#startHeroOffer",
                            "#enterInstallMode(first)",
                            R"(LauncherUI.setStatus({"state":"checking"}))",
                            "#refreshShellIcon",
                            "#startUpdateSession",
                            "#sendBootEvent",
                            "#fetchFeeds",
                        }));
  EXPECT_TRUE(rig.state.booted);

  // The links are the product's page links.
  json links = page::bootLinksValue();
  EXPECT_EQ(links.size(), 11u);
  EXPECT_EQ(links["register"], base::product::siteBaseUrl() + "/register");
  EXPECT_EQ(links["discord"], base::product::kInviteUrl);
}

TEST(PageBoot, AReloadPushesAgainButStartsNoSecondSession) {
  BootRig rig;
  rig.settings.usageData = 1;
  rig.boot();

  auto second = rig.boot();
  // The default facts show the empty forms: no client version, an empty path and a null user, with
  // no account refresh. The hero offer, shell icon, update session and boot event belong to the
  // first boot and are missing here; the patch state is sent again instead.
  EXPECT_EQ(second, (std::vector<std::string>{
                        "LauncherUI.setEmbedding(false)",
                        R"(LauncherUI.setVersions({"launcher":"2.7.9"}))",
                        linksScript(),
                        R"(LauncherUI.setGamePath(""))",
                        "LauncherUI.setUser(null)",
                        settingsMirrorScript(rig.settings),
                        R"(LauncherUI.setLanguage("en"))",
                        "#enterInstallMode(later)",
                        R"(LauncherUI.setStatus({"state":"checking"}))",
                        "#resendPatchState",
                        "#fetchFeeds",
                    }));

  rig.engineIdle = false;  // a session runs: its own pushes carry the state
  auto third = rig.boot();
  EXPECT_EQ(std::count(third.begin(), third.end(), "#resendPatchState"), 0);
  EXPECT_EQ(std::count(third.begin(), third.end(), "#startUpdateSession"), 0);
}

TEST(PageBoot, WhenTheInstallScreenShowsNoUpdateRunStarts) {
  BootRig rig;
  rig.settings.usageData = 0;
  rig.installScreenShown = true;

  auto first = rig.boot();
  // The end of the log is compared: after the install step come neither a status push nor an
  // update session, but the boot event and the feeds still follow.
  EXPECT_EQ(std::vector<std::string>(first.end() - 4, first.end()),
            (std::vector<std::string>{"#startHeroOffer", "#enterInstallMode(first)", "#sendBootEvent", "#fetchFeeds"}));
  EXPECT_EQ(std::count(first.begin(), first.end(), "LauncherUI.askUsage({})"), 0);
  // The boot counts as done even without an update session, which is why the reload below reports
  // "later".
  EXPECT_TRUE(rig.state.booted);

  // A reload while the install screen shows: no second boot event, still no run.
  auto second = rig.boot();
  EXPECT_EQ(std::vector<std::string>(second.end() - 2, second.end()),
            (std::vector<std::string>{"#enterInstallMode(later)", "#fetchFeeds"}));
  // Checks both logs in full, since the comparisons above cover only their last entries.
  for (const auto& log : {first, second})
    for (const char* absent : {"#startUpdateSession", "#refreshShellIcon", "#resendPatchState"})
      EXPECT_EQ(std::count(log.begin(), log.end(), absent), 0) << absent;
}

}  // namespace
}  // namespace varnok::host
