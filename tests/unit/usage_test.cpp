// Usage reports against an in-process HTTPS site: nothing at all leaves without consent, a
// consent given after the page booted sends one "boot" and never a second, what a ping carries
// on each channel, the end of a download run, the documents' bytes, the operating-system text,
// and the short grace reports in flight get at exit.
#include "telemetry/telemetry_module.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/paths.h"
#include "core/ui_events.h"
#include "fakes/module_harness.h"
#include "page/page_module.h"
#include "platform/platform.h"
#include "shell/settings_module.h"
#include "support/test_https_server.h"
#include "telemetry/client_exit_reporter.h"
#include "telemetry/download_run.h"
#include "telemetry/os_text.h"
#include "telemetry/usage_documents.h"

namespace varnok::telemetry {
namespace {

using nlohmann::json;
using patcher::PatchError;
using patcher::PatchSnapshot;
using patcher::PatchState;

constexpr char kHeartbeat[] = "/api/launcher/heartbeat";
constexpr char kDownload[] = "/api/launcher/download";
constexpr char kInstallId[] = "0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9";

PatchSnapshot snapshotOf(PatchState state, std::int64_t runBytes = 0, std::int32_t files = 0) {
  PatchSnapshot s;
  s.state = state;
  s.runBytes = runBytes;
  s.fileIndex = files;
  s.shownVersion = 102;
  return s;
}

PatchSnapshot errorOf(PatchError code, const std::string& title, std::int64_t runBytes) {
  PatchSnapshot s = snapshotOf(PatchState::Error, runBytes, 1);
  s.error.code = code;
  s.title = title;
  return s;
}

class UsageTest : public ::testing::Test, protected test::ModuleHarness {
 protected:
  void SetUp() override {
    test::trustTestCa();
    for (const char* path : {kHeartbeat, kDownload})
      server.setRoute(path, [](const test::RecordedRequest&) { return test::Reply(200, "{}"); });
    ASSERT_TRUE(server.start());
    loop.setTimerHandler([this](int id) { registry.tick(id); });
    patch.installedGameVersion = [] { return 0; };
    settings.change([](core::Settings& s) {
      s.installId = kInstallId;
      s.language = "de";
    });
  }
  void TearDown() override { workers.stopAll(); }

  TelemetryModule& makeTelemetry() {
    TelemetryServices services{registry, settings, workers, server.host()};
    services.runningClients = [] { return 2; };
    services.gameVersion = [] { return 101; };
    services.channel = [this] { return channel; };
    services.monotonicMs = [this] { return clockMs; };
    services.os = "Debian GNU/Linux 12 (bookworm) (6.1.0-28-amd64)";
    telemetry = std::make_unique<TelemetryModule>(std::move(services));
    return *telemetry;
  }

  // The page and the settings dialog as App connects them to the telemetry module.
  void makePageAndSettings() {
    page::PageServices services{registry, bridge, page, platform, paths, settings, patch};
    services.sendBootEvent = [this] { telemetry->onPageBooted(); };
    pageModule = std::make_unique<page::PageModule>(std::move(services), nullptr);
    settingsModule = std::make_unique<shell::SettingsModule>(registry, settings, page, paths);
    settingsModule->onUsageConsent([this] { telemetry->onConsentChanged(); });
  }

  void setConsent(int usageData) {
    settings.change([usageData](core::Settings& s) { s.usageData = usageData; });
  }

  // Every report sent so far has reached the site; then the requests it saw on `path`.
  std::vector<test::RecordedRequest> received(const std::string& path) {
    EXPECT_TRUE(telemetry->finishReports(std::chrono::seconds(20))) << "a report did not end";
    std::vector<test::RecordedRequest> seen;
    for (const test::RecordedRequest& r : server.requests())
      if (r.path == path) seen.push_back(r);
    return seen;
  }

  std::vector<std::string> eventsReceived() {
    std::vector<std::string> events;
    for (const test::RecordedRequest& r : received(kHeartbeat)) events.push_back(json::parse(r.body).at("event"));
    return events;
  }

  base::Workers workers;
  test::TestHttpsServer server;
  std::unique_ptr<TelemetryModule> telemetry;
  std::string channel = "stable";
  std::int64_t clockMs = 1'000;

  platform::Platform platform;
  base::paths::Paths paths{{data.path() + "/launcher", data.path(), data.path(), data.path(), ""}};
  core::PatchControl patch{};
  std::unique_ptr<page::PageModule> pageModule;
  std::unique_ptr<shell::SettingsModule> settingsModule;
};

TEST_F(UsageTest, WithoutConsentNothingIsEverSent) {
  TelemetryModule& t = makeTelemetry();
  makePageAndSettings();
  for (int consent : {-1, 0}) {
    SCOPED_TRACE(consent);
    setConsent(consent);
    commandTable.run("uiReady", json::object());
    t.recordEvent("play");
    loop.advance(kUsagePingMs);
    t.recordDownloadResult(DownloadResult{102, 5000, 3, 800, false, true, "", 0});
    t.onPatchState(snapshotOf(PatchState::Downloading), 0);
    t.onPatchState(errorOf(PatchError::ConnectionLost, "DOWNLOAD FAILED", 4096), 28);
    EXPECT_TRUE(t.finishReports(std::chrono::seconds(20)));
    EXPECT_TRUE(server.requests().empty());
  }
}

TEST_F(UsageTest, ConsentAfterTheBootSendsOneBootAndNeverASecond) {
  makeTelemetry();
  makePageAndSettings();
  commandTable.run("uiReady", json::object());
  EXPECT_TRUE(eventsReceived().empty());

  commandTable.run("usageConsent", json{{"allow", true}});
  EXPECT_EQ(eventsReceived(), std::vector<std::string>{"boot"});

  commandTable.run("usageConsent", json{{"allow", true}});
  commandTable.run("applySettings", json{{"usageData", true}});
  commandTable.run("uiReady", json::object());  // a reload of the page
  EXPECT_EQ(eventsReceived(), std::vector<std::string>{"boot"});
}

TEST_F(UsageTest, TheSettingsDialogTurningConsentOnSendsTheLateBoot) {
  setConsent(0);
  makeTelemetry();
  makePageAndSettings();
  commandTable.run("uiReady", json::object());
  EXPECT_TRUE(eventsReceived().empty());
  commandTable.run("applySettings", json{{"usageData", true}});
  commandTable.run("applySettings", json{{"usageData", true}});
  EXPECT_EQ(eventsReceived(), std::vector<std::string>{"boot"});
}

TEST_F(UsageTest, APingCarriesTheAccountAndChannelOnlyWhenTheyApplyAndNeverTheToken) {
  struct Case {
    const char* name;
    const char* channel;
    const char* user;
    const char* token;
    json expected;  // the members in question, as the ping must carry them
  };
  const Case cases[] = {
      {"beta, signed in", "beta", "mira", "tok-7f3a", {{"account", "mira"}, {"channel", "beta"}, {"clients", 2}}},
      {"stable, signed out", "stable", "", "", {{"clients", 2}}},
  };
  setConsent(1);
  makeTelemetry();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    channel = c.channel;
    settings.change([&](core::Settings& s) {
      s.user = c.user;
      s.token = c.token;
    });
    const std::size_t before = received(kHeartbeat).size();
    loop.advance(kUsagePingMs);

    const std::vector<test::RecordedRequest> seen = received(kHeartbeat);
    ASSERT_EQ(seen.size(), before + 1);
    const test::RecordedRequest& ping = seen.back();
    EXPECT_EQ(ping.method, "POST");
    EXPECT_EQ(ping.target, kHeartbeat);
    EXPECT_EQ(ping.header("content-type").rfind("application/json", 0), 0u);
    json body = json::parse(ping.body);
    EXPECT_EQ(body.at("event"), "ping");
    EXPECT_EQ(body.at("installId"), kInstallId);
    json picked = json::object();
    for (const char* name : {"account", "channel", "token", "clients"})  // "token" must never be there
      if (body.contains(name)) picked[name] = body[name];
    EXPECT_EQ(picked, c.expected);
  }
}

TEST_F(UsageTest, NoReportTheLauncherMakesCarriesACredential) {
  const std::string token = "tok-5e1f9c2a7b", claim = "claim-0c9b3a";
  server.setRoute("/api/launcher/client-exit", [](const test::RecordedRequest&) { return test::Reply(200, "{}"); });
  ::mkdir(data.at("game").c_str(), 0755);
  data.write("game/lib/log/crash.dmp", "MDMP" + std::string(60, 'd'));
  setConsent(1);
  settings.change([&](core::Settings& s) {
    s.user = "mira";
    s.token = token;
    s.heroClaim = claim;
    s.sendCrashReports = true;
    s.gamePath = data.at("game");
  });
  makePageAndSettings();
  TelemetryModule& t = makeTelemetry();
  ClientExitReporter exits(ClientExitServices{settings, workers, server.host(), [] { return 101; }});

  // Every report there is: the three events, a good and a failed download run, and the
  // client-exit report of a clean end and of a crash with its dump.
  commandTable.run("uiReady", json::object());
  t.recordEvent("play");
  loop.advance(kUsagePingMs);
  t.onPatchState(snapshotOf(PatchState::Downloading, 10), 0);
  t.onPatchState(snapshotOf(PatchState::Ready, 900, 2), 0);
  t.onPatchState(snapshotOf(PatchState::Downloading, 10), 0);
  t.onPatchState(errorOf(PatchError::ConnectionLost, "DOWNLOAD FAILED", 400), 5);
  ASSERT_TRUE(exits.reportClientExit(0, base::files::nowMs() - 60'000));
  ASSERT_TRUE(exits.reportClientExit(0xC0000005, base::files::nowMs() - 60'000));
  ASSERT_TRUE(exits.finish(std::chrono::seconds(20)));

  std::vector<std::string> events = eventsReceived();  // each went on a job of its own
  std::sort(events.begin(), events.end());
  EXPECT_EQ(events, (std::vector<std::string>{"boot", "ping", "play"}));
  EXPECT_EQ(received(kDownload).size(), 2u);
  const std::vector<test::RecordedRequest> all = server.requests();
  ASSERT_EQ(all.size(), 7u);
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const test::RecordedRequest& r) {
    return r.body.find("MDMP") != std::string::npos;
  })) << "the crash went with its dump";
  for (const test::RecordedRequest& r : all) {
    SCOPED_TRACE(r.target);
    std::string sent = r.target + "\n" + r.body;
    for (const auto& [name, value] : r.headers) sent += "\n" + name + ": " + value;
    for (const std::string& secret : {token, claim}) EXPECT_EQ(sent.find(secret), std::string::npos);
    EXPECT_EQ(sent.find("\"token\""), std::string::npos);
  }
}

TEST_F(UsageTest, OnlyThePingCountsClients) {
  setConsent(1);
  makeTelemetry().recordEvent("play");
  const std::vector<test::RecordedRequest> seen = received(kHeartbeat);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(json::parse(seen[0].body).contains("clients"));
}

TEST_F(UsageTest, AFailedRunReportsItsStageWithoutAZeroErrorCode) {
  setConsent(1);
  TelemetryModule& t = makeTelemetry();
  t.onPatchState(snapshotOf(PatchState::Checking), 0);
  t.onPatchState(snapshotOf(PatchState::Downloading, 100), 0);
  clockMs += 400;
  t.onPatchState(snapshotOf(PatchState::Paused, 2048), 0);
  t.onPatchState(snapshotOf(PatchState::Downloading, 2048), 0);
  clockMs += 1100;
  t.onPatchState(errorOf(PatchError::ConnectionLost, "DOWNLOAD FAILED \u2014 CONNECTION LOST", 4096), 0);

  const std::vector<test::RecordedRequest> seen = received(kDownload);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body,
            R"({"bytes":4096,"durationMs":1500,"files":1,"installId":")" + std::string(kInstallId) +
                R"(","launcherVersion":279,"ok":false,"patchVersion":102,"resumed":true,"stage":"download"})");
}

TEST_F(UsageTest, ARunIsReportedOnceWhenItReceivedBytesAndTheInstallHasAnId) {
  setConsent(1);
  TelemetryModule& t = makeTelemetry();
  // A run that downloaded nothing, and a ready state outside any run.
  t.onPatchState(snapshotOf(PatchState::Downloading), 0);
  t.onPatchState(snapshotOf(PatchState::Ready), 0);
  t.onPatchState(snapshotOf(PatchState::Ready, 900, 2), 0);
  EXPECT_TRUE(received(kDownload).empty());

  t.onPatchState(snapshotOf(PatchState::Downloading, 10), 0);
  t.onPatchState(snapshotOf(PatchState::Ready, 900, 2), 0);
  t.onPatchState(snapshotOf(PatchState::Ready, 900, 2), 0);
  ASSERT_EQ(received(kDownload).size(), 1u);

  settings.change([](core::Settings& s) { s.installId.clear(); });
  t.onPatchState(snapshotOf(PatchState::Downloading, 10), 0);
  t.onPatchState(snapshotOf(PatchState::Ready, 900, 2), 0);
  t.recordEvent("play");  // usage events still go, with an empty id
  EXPECT_EQ(received(kDownload).size(), 1u);
  const std::vector<test::RecordedRequest> events = received(kHeartbeat);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(json::parse(events[0].body).at("installId"), "");
}

TEST(UsageDocuments, HaveTheirMembersInByteOrderAndCompact) {
  UsageEventFacts facts;
  facts.installId = kInstallId;
  facts.event = "ping";
  facts.gameVersion = 142;
  facts.os = "Debian GNU/Linux 12 (bookworm) (6.1.0-28-amd64)";
  facts.account = "mira";
  facts.language = "pt_BR";
  facts.beta = true;
  facts.clients = 3;
  EXPECT_EQ(usageEventDocument(facts),
            R"({"account":"mira","channel":"beta","clients":3,"event":"ping","gameVersion":142,)"
            R"("installId":"0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9","lang":"pt_BR","launcherVersion":279,)"
            R"j("os":"Debian GNU/Linux 12 (bookworm) (6.1.0-28-amd64)"})j");

  DownloadResult failed{101, 5'000'000'000, 7, 61'000, false, false, "disk", 28};
  EXPECT_EQ(downloadResultDocument(kInstallId, failed),
            R"({"bytes":5000000000,"durationMs":61000,"errorCode":28,"files":7,)"
            R"("installId":"0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9","launcherVersion":279,"ok":false,)"
            R"("patchVersion":101,"resumed":false,"stage":"disk"})");
  // A run that succeeded names no stage nor error, whatever was left in them.
  EXPECT_EQ(json::parse(downloadResultDocument(kInstallId, {101, 1, 1, 1, false, true, "disk", 28})).size(), 8u);
}

TEST(UsageOsText, ComesFromTheFirstReadableOsReleaseAndTheKernel) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> files;  // contents; "" is a file that is missing
    const char* kernel;
    const char* expected;
  };
  const Case cases[] = {
      {"double quotes", {"NAME=Debian\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n"},
       "6.1.0-28-amd64", "Debian GNU/Linux 12 (bookworm) (6.1.0-28-amd64)"},
      {"escapes, indent, CRLF", {"  PRETTY_NAME=\"Say \\\"hi\\\" \\\\ \\n\"\r\n", ""}, "6.8.0",
       "Say \"hi\" \\ \\n (6.8.0)"},
      {"single quotes", {"PRETTY_NAME='Arch $Linux'\n"}, "6.9.1-arch1", "Arch $Linux (6.9.1-arch1)"},
      {"unquoted", {"PRETTY_NAME=Alpine\\ Linux\n"}, "", "Alpine Linux"},
      {"the second file", {"", "PRETTY_NAME=\"Fedora Linux 40\"\n"}, "6.10.3", "Fedora Linux 40 (6.10.3)"},
      {"no name", {"NAME=Void\nXPRETTY_NAME=no\n"}, "6.6.1", "Linux (6.6.1)"},
      {"nothing readable", {"", ""}, "", "Linux"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> paths;
    for (const std::string& content : c.files) {
      const std::string name = "os-release-" + std::to_string(n++);
      paths.push_back(content.empty() ? dir.at(name) : dir.write(name, content));
    }
    EXPECT_EQ(osTextFrom(paths, c.kernel), c.expected);
  }
  EXPECT_FALSE(osText().empty());
}

TEST_F(UsageTest, AtExitAReportInFlightGetsAShortGraceThenIsAbandoned) {
  server.setFault(kHeartbeat, test::Fault::stallBeforeHeaders());
  setConsent(1);
  TelemetryModule& t = makeTelemetry();
  t.recordEvent("play");
  EXPECT_FALSE(t.finishReports(std::chrono::milliseconds(300)));

  // The stalled post would hold its job for its 15 s timeout; the cancel ends it at once.
  const auto start = std::chrono::steady_clock::now();
  workers.stopAll();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(t.finishReports(std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace varnok::telemetry
