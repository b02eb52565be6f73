// The client-exit report, sent by the launcher's own reporter to the stand-in site running
// in-process, and read back through the site's control surface: which reports go at all, the six
// fields in their order, and which crash dump goes with them.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/product.h"
#include "base/workers.h"
#include "core/settings_service.h"
#include "devsite/site_crypto.h"
#include "devsite/site_server.h"
#include "fakes/fake_secret_store.h"
#include "support/temp_dir.h"
#include "support/test_certs.h"
#include "telemetry/client_exit_reporter.h"

namespace varnok::telemetry {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Given to the site as its control secret in SetUp and sent back in the X-Control-Secret header of
// every /_control request the tests make.
constexpr char kSecret[] = "client-exit-control-secret";
constexpr char kInstallId[] = "0A1B2C3D-0000-4000-8000-00000000BEEF";
// An exit code travels as signed 32-bit decimal text: 0xC0000005 is 3221225477, and less
// 4294967296 it becomes the -1073741819 expected below.
constexpr std::uint32_t kAccessViolation = 0xC0000005;
constexpr std::int64_t kMinute = 60'000;

// The size counts the four signature bytes, so 4096 gives MDMP and 4092 fill bytes. It must be at
// least 4, or the unsigned subtraction wraps round to a huge length.
std::string minidump(std::size_t size, char fill) { return "MDMP" + std::string(size - 4, fill); }

class ClientExitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::trustTestCa();
    settings.load();
    consent(1, true);
    settings.change([this](core::Settings& s) {
      s.installId = kInstallId;
      s.gamePath = game.path();
    });
    ::mkdir(game.at("lib").c_str(), 0755);
    ::mkdir(game.at("lib/log").c_str(), 0755);

    const test::TestCerts& certs = test::testCerts();
    devsite::SiteOptions o;
    o.certFile = certs.serverCertFile;
    o.keyFile = certs.serverKeyFile;
    o.feedsDir = site_files.path();
    o.controlSecret = kSecret;
    o.accessLog = [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(accessMutex);
      accessLines.push_back(line);
    };
    site = std::make_unique<devsite::DevSite>(o);
    std::string error;
    ASSERT_TRUE(site->start(error)) << error;

    reporter = std::make_unique<ClientExitReporter>(ClientExitServices{
        settings, workers, site->hostPort(), [] { return 102; }, [this] { return nowMs; }});
  }

  void TearDown() override {
    // Workers stop first, so that an upload still under way is cancelled while the site it talks
    // to is there. The site can be missing if SetUp failed early.
    workers.stopAll();
    if (site) site->stop();
  }

  void consent(int usageData, bool sendCrashReports) {
    settings.change([&](core::Settings& s) {
      s.usageData = usageData;
      s.sendCrashReports = sendCrashReports;
    });
  }

  // A file in the dump folder, last written `ageMs` before the report's now.
  void writeDump(const std::string& name, const std::string& bytes, std::int64_t ageMs) {
    // Writing sets the modification time to the present, so the wanted age can be put on the file
    // only afterwards.
    std::string path = game.write("lib/log/" + name, bytes);
    const std::int64_t ms = nowMs - ageMs;
    // The access and modification times get the same value, split into seconds and nanoseconds:
    // 1'700'000'000'250 ms becomes 1'700'000'000 s and 250'000'000 ns.
    timespec times[2] = {{ms / 1000, (ms % 1000) * 1'000'000}, {ms / 1000, (ms % 1000) * 1'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  // Reports one client end and waits for the report to arrive; the records the site holds.
  json report(std::uint32_t exitCode, std::int64_t startMs) {
    reporter->reportClientExit(exitCode, startMs);
    // This also holds when consent held the report back: with nothing under way, finish() is true
    // as well.
    EXPECT_TRUE(reporter->finish(20s));
    httplib::SSLClient client("127.0.0.1", site->port());
    client.set_ca_cert_path(test::testCerts().caFile.c_str());
    auto listed = client.Get("/_control/telemetry", {{"X-Control-Secret", kSecret}});
    // A null json has size 0 and counts as empty, so a failed listing looks like no records. The
    // tests that expect no report therefore compare clientExitRequests() too.
    if (!listed || listed->status != 200) return json();
    json records = json::parse(listed->body, nullptr, false);
    httplib::Headers headers{{"X-Control-Secret", kSecret}};
    // Clearing after each listing leaves the next call with its own record alone, which the table
    // tests rely on when they expect exactly one.
    client.Post("/_control/telemetry/clear", headers, "{}", "application/json");
    return records;
  }

  std::size_t clientExitRequests() {
    std::lock_guard<std::mutex> lock(accessMutex);
    std::size_t n = 0;
    for (const std::string& line : accessLines) n += line.find("/api/launcher/client-exit") != std::string::npos;
    return n;
  }

  test::TempDir data, game, site_files;
  test::FakeSecretStore secrets;
  core::SettingsService settings{secrets, data.path(), data.path(), "machine", 1000};
  base::Workers workers;
  std::unique_ptr<devsite::DevSite> site;
  std::unique_ptr<ClientExitReporter> reporter;
  const std::int64_t nowMs = base::files::nowMs();
  std::mutex accessMutex;
  std::vector<std::string> accessLines;
};

TEST_F(ClientExitTest, FieldsInOrderAndDumpBytesUnchanged) {
  consent(0, true);  // crash reports alone allow a crash's report
  std::string dump = minidump(300'000, '\0');
  // The pattern starts behind the signature. Multiplying by 31 alone would repeat every 256 bytes;
  // the shifted index varies it from block to block, so lost or swapped blocks change the hash. At
  // 128 the byte is 0x80 ^ 1 = 0x81.
  for (std::size_t i = 4; i < dump.size(); ++i) dump[i] = static_cast<char>((i * 31) ^ (i >> 7));
  writeDump("Varnok_4242_1.dmp", dump, 2 * kMinute);

  // The run lasted 600.4 s; the odd 400 ms show that the runtime is cut to whole seconds, 600.
  json records = report(kAccessViolation, nowMs - 10 * kMinute - 400);
  ASSERT_EQ(records.size(), 1u) << records;
  const json& r = records[0];
  EXPECT_EQ(r["path"], "/api/launcher/client-exit");
  // The order needs its own check, since comparing the two json objects below ignores the order of
  // their keys.
  EXPECT_EQ(r["fieldOrder"], json({"installId", "gameVersion", "launcherVersion", "exitCode", "runtimeS", "crashed"}));
  EXPECT_EQ(r["fields"], json({{"installId", kInstallId},
                               {"gameVersion", "102"},
                               {"launcherVersion", std::to_string(base::product::kLauncherBuild)},
                               {"exitCode", "-1073741819"},
                               {"runtimeS", "600"},
                               {"crashed", "1"}}));
  EXPECT_EQ(r["dump"]["fileName"], "crash.dmp");
  EXPECT_EQ(r["dump"]["size"], dump.size());
  EXPECT_EQ(r["dump"]["sha256"], devsite::sha256Hex(dump));
  EXPECT_FALSE(r.contains("otherFiles"));
  EXPECT_FALSE(r.contains("redacted"));  // no token or other secret went along
}

TEST_F(ClientExitTest, ConsentCrashTestAndRuntime) {
  // This one dump stays for all the cases, so whether it is attached depends on the exit code and
  // the consent of the case alone.
  writeDump("Varnok_1_1.dmp", minidump(4096, 'x'), kMinute);
  struct Case {
    const char* what;
    std::uint32_t exitCode;
    int usageData;
    bool sendCrashReports;
    std::int64_t startAgoMs;  // 0: start unknown; negative: in the future
    bool sent;
    const char* crashed;
    const char* exitText;
    const char* runtimeS;
    bool dump;
  };
  // A normal end needs usageData at 1; a crash goes with either consent, but its dump only with
  // sendCrashReports. An unknown or future start gives runtime 0 and does not hold the report
  // back.
  const Case cases[] = {
      {"normal end, usage refused", 1, 0, true, kMinute, false, "", "", "", false},
      {"normal end, usage not asked", 1, -1, true, kMinute, false, "", "", "", false},
      {"crash, neither allowed", kAccessViolation, 0, false, kMinute, false, "", "", "", false},
      {"normal end with usage: fields only", 1, 1, true, kMinute, true, "0", "1", "60", false},
      {"crash with usage only: no dump", kAccessViolation, 1, false, kMinute, true, "1", "-1073741819", "60", false},
      {"console close counts as a crash", 0xC000013A, 1, true, 0, true, "1", "-1073741510", "0", true},
      {"ended from outside", 0xCFFFFFFF, 1, false, -kMinute, true, "1", "-805306369", "0", false},
      {"breakpoint", 0x80000003, -1, true, 5 * kMinute, true, "1", "-2147483645", "300", true},
      {"exit 3 is no crash here", 3, 1, true, kMinute, true, "0", "3", "60", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    consent(c.usageData, c.sendCrashReports);
    // The access lines pile up over the cases, so a refused report is shown by a count that has
    // not moved, not by zero.
    const std::size_t before = clientExitRequests();
    json records = report(c.exitCode, c.startAgoMs == 0 ? 0 : nowMs - c.startAgoMs);
    if (!c.sent) {
      EXPECT_TRUE(records.empty()) << records;
      EXPECT_EQ(clientExitRequests(), before);  // no request at all
      continue;
    }
    ASSERT_EQ(records.size(), 1u) << records;
    EXPECT_EQ(records[0]["fields"]["crashed"], c.crashed);
    EXPECT_EQ(records[0]["fields"]["exitCode"], c.exitText);
    EXPECT_EQ(records[0]["fields"]["runtimeS"], c.runtimeS);
    EXPECT_EQ(records[0].contains("dump"), c.dump);
  }
}

TEST_F(ClientExitTest, NothingWithoutInstallId) {
  settings.change([](core::Settings& s) { s.installId.clear(); });
  EXPECT_FALSE(reporter->reportClientExit(kAccessViolation, nowMs - kMinute));
  EXPECT_TRUE(report(1, nowMs - kMinute).empty());
  EXPECT_EQ(clientExitRequests(), 0u);
}

TEST_F(ClientExitTest, WhichDumpIsAttached) {
  const std::int64_t runMs = 10 * kMinute;
  // The two differ in size and fill, so the hash the site returns tells which one was sent.
  const std::string newer = minidump(2000, 'n'), older = minidump(3000, 'o');
  struct File {
    std::string name;
    std::string bytes;
    std::int64_t ageMs;
  };
  struct Case {
    const char* what;
    std::vector<File> files;
    std::optional<std::string> attached;
  };
  // With a start ten minutes ago, a dump may be up to twelve minutes old: early.dmp at eleven
  // still counts. The size limit includes its end, 8 << 20 = 8388608 bytes. A bad newest file does
  // not make way for an older good one.
  const Case cases[] = {
      {"the newer of two written during the run; yesterday's ignored",
       {{"a.dmp", older, 8 * kMinute}, {"b.dmp", newer, 1 * kMinute}, {"c.dmp", minidump(500, 'y'), 24 * 60 * kMinute}},
       newer},
      {"yesterday's alone", {{"old.dmp", newer, 24 * 60 * kMinute}}, std::nullopt},
      {"within the two minutes before the start", {{"early.dmp", newer, runMs + kMinute}}, newer},
      {"written in the future", {{"future.dmp", newer, -60 * kMinute}}, std::nullopt},
      {"9 MiB", {{"big.dmp", minidump(9 << 20, 'b'), kMinute}}, std::nullopt},
      {"exactly 8 MiB", {{"max.dmp", minidump(8 << 20, 'm'), kMinute}}, minidump(8 << 20, 'm')},
      {"empty", {{"empty.dmp", "", kMinute}}, std::nullopt},
      {"extension in capitals", {{"crash.DMP", newer, kMinute}}, std::nullopt},
      {"no minidump signature", {{"bad.dmp", "MDMX" + newer.substr(4), kMinute}}, std::nullopt},
      {"shorter than the signature", {{"short.dmp", "MDM", kMinute}}, std::nullopt},
      {"the newest is chosen before its signature is read",
       {{"good.dmp", older, 3 * kMinute}, {"bad.dmp", "ELF!" + newer.substr(4), kMinute}},
       std::nullopt},
  };
  consent(1, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const File& f : c.files) writeDump(f.name, f.bytes, f.ageMs);
    json records = report(kAccessViolation, nowMs - runMs);
    ASSERT_EQ(records.size(), 1u) << records;
    EXPECT_EQ(records[0]["fields"].size(), 6u);  // the fields go whatever happens to the dump
    if (c.attached) {
      ASSERT_TRUE(records[0].contains("dump"));
      EXPECT_EQ(records[0]["dump"]["sha256"], devsite::sha256Hex(*c.attached));
    } else {
      EXPECT_FALSE(records[0].contains("dump")) << records[0];
    }
    // A successful unlink proves the file still lies under its own name after the report, and it
    // empties the folder for the next case.
    for (const File& f : c.files) EXPECT_EQ(::unlink(game.at("lib/log/" + f.name).c_str()), 0);  // never moved
  }
}

TEST_F(ClientExitTest, MissingDumpFolderStillSendsTheFields) {
  ASSERT_EQ(::rmdir(game.at("lib/log").c_str()), 0);
  json records = report(kAccessViolation, nowMs - kMinute);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["fields"]["crashed"], "1");
  EXPECT_FALSE(records[0].contains("dump"));
}

TEST_F(ClientExitTest, AReportInFlightIsAbandonedAtExit) {
  httplib::SSLClient client("127.0.0.1", site->port());
  client.set_ca_cert_path(test::testCerts().caFile.c_str());
  httplib::Headers headers{{"X-Control-Secret", kSecret}};
  // The site is told to hold its answers under this path for 60 s, which keeps the report in
  // flight for the rest of the test.
  auto set = client.Post("/_control/fault", headers,
                         json({{"prefix", "/api/launcher/client-exit"}, {"delayMs", 60000}}).dump(),
                         "application/json");
  ASSERT_TRUE(set && set->status == 200);

  ASSERT_TRUE(reporter->reportClientExit(1, nowMs - kMinute));
  EXPECT_FALSE(reporter->finish(200ms));
  const auto started = std::chrono::steady_clock::now();
  workers.stopAll();  // cancels the upload instead of waiting out its 60 s timeout
  // Half the site's delay is the bound, so staying under it means the upload was cut off and not
  // answered.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  // A wait of zero succeeds only because the cancelled report no longer counts as under way.
  EXPECT_TRUE(reporter->finish(0ms));
}

}  // namespace
}  // namespace varnok::telemetry
