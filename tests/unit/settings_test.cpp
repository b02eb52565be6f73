#include "core/settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <regex>
#include <tuple>

#include "base/files.h"
#include "base/ini_file.h"
#include "core/settings_service.h"
#include "fakes/fake_secret_store.h"
#include "host/page_calls.h"
#include "host/settings_page.h"
#include "support/temp_dir.h"

namespace varnok::shell {
namespace {

auto fields(const core::Settings& s) {
  return std::tie(s.gamePath, s.language, s.languageExplicit, s.downloadLimitMBps, s.closeOnLaunch,
                  s.startAtLogin, s.notifyEvents, s.sendCrashReports, s.channel, s.usageData, s.user, s.coins,
                  s.avatar, s.token, s.lastSeason, s.lastNews, s.lastMaintenance, s.lastTip, s.lastPlayReminder,
                  s.heroName, s.heroJob, s.heroGender, s.heroExpires, s.heroOwner, s.heroClaim, s.heroOfferUntil,
                  s.installId);
}

struct SettingsFixture : ::testing::Test {
  test::TempDir dir;
  std::string exeDir = dir.at("exe");
  std::string file = dir.at("data/settings.ini");
  test::FakeSecretStore secrets;
  core::SealedValues sealed{secrets, dir.at("data/launcher.key"), "machine-a", 1000};
  core::SettingsStore store{file, exeDir, sealed};

  void SetUp() override { ASSERT_TRUE(base::files::ensureFolders(exeDir + "/x")); }
  core::Settings loaded() {
    core::Settings s;
    store.load(s);
    return s;
  }
  base::IniFile onDisk() const { return base::IniFile::load(file); }
};

TEST_F(SettingsFixture, EveryFieldRoundTrips) {
  core::Settings s;
  s.gamePath = dir.at("game");
  ASSERT_TRUE(base::files::ensureFolders(s.gamePath + "/x"));
  s.language = "pt_BR";
  s.languageExplicit = true;
  s.downloadLimitMBps = 20;
  s.closeOnLaunch = true;
  s.startAtLogin = true;
  s.notifyEvents = false;
  s.sendCrashReports = true;
  s.channel = "beta";
  s.usageData = 0;
  s.user = "Ärwen";
  s.coins = -9000000000LL;
  s.avatar = "https://varnok.example/a.webp";
  s.token = std::string(1500, 't');  // its sealed text is longer than a plain value may be
  s.lastSeason = "winter-2024";
  s.lastNews = "n42";
  s.lastMaintenance = "m7";
  s.lastTip = "tip3";
  s.lastPlayReminder = "2024-12-01";
  s.heroName = "Kaelith";
  s.heroJob = 3;
  s.heroGender = 1;
  s.heroExpires = 1735689600;
  s.heroOwner = "owner-1";
  s.heroClaim = "claim-secret";
  s.heroOfferUntil = 1735700000;
  s.installId = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0";
  ASSERT_TRUE(store.save(s));

  EXPECT_EQ(fields(loaded()), fields(s));
  std::string text = *base::files::readFile(file);
  EXPECT_EQ(text.find("claim-secret"), std::string::npos);
  EXPECT_EQ(text.find("ttttt"), std::string::npos);
}

TEST_F(SettingsFixture, MissingFileGivesDefaultsAndAnInstallIdWrittenAtOnce) {
  core::Settings s = loaded();
  core::Settings expected;
  expected.gamePath = exeDir;
  expected.installId = s.installId;
  EXPECT_EQ(fields(s), fields(expected));
  EXPECT_TRUE(std::regex_match(s.installId, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
      << s.installId;
  EXPECT_EQ(onDisk().get("telemetry", "installId"), s.installId);
  EXPECT_NE(core::newInstallId(), s.installId);
}

TEST_F(SettingsFixture, InstallIdNeverChanges) {
  std::string id = loaded().installId;
  EXPECT_EQ(loaded().installId, id);
  core::Settings s = loaded();
  s.user = "someone";
  ASSERT_TRUE(store.save(s));
  // Every other key reset by hand.
  ASSERT_TRUE(base::files::writeFileAtomic(file, "[telemetry]\ninstallId=" + id + "\n"));
  EXPECT_EQ(loaded().installId, id);
  EXPECT_EQ(loaded().user, "");
}

TEST_F(SettingsFixture, GamePathOfADeletedFolderBecomesExeDirAndSavesEmpty) {
  ASSERT_TRUE(base::files::writeFileAtomic(file, "[launcher]\ngamePath=" + dir.at("gone") + "\n"));
  core::Settings s = loaded();
  EXPECT_EQ(s.gamePath, exeDir);
  ASSERT_TRUE(store.save(s));
  EXPECT_TRUE(onDisk().has("launcher", "gamePath"));
  EXPECT_EQ(onDisk().get("launcher", "gamePath"), "");
  EXPECT_EQ(loaded().gamePath, exeDir);
}

// Signed tokens of several KiB are common; what is sealed must open again at the next start.
TEST_F(SettingsFixture, SealedValuesOfAnyLengthReadBackWhole) {
  for (std::size_t length : {std::size_t{3500}, std::size_t{20000}}) {
    SCOPED_TRACE(length);
    core::Settings s = loaded();
    s.token = std::string(length, 'k');
    s.heroClaim = std::string(length + 1, 'c');
    ASSERT_TRUE(store.save(s));
    const core::Settings back = loaded();
    EXPECT_EQ(back.token, s.token);
    EXPECT_EQ(back.heroClaim, s.heroClaim);
  }
}

// A file edited by hand with Windows line endings: a save rewrites no line whose value it keeps.
TEST_F(SettingsFixture, ASaveLeavesTheLinesItDoesNotChangeAsTheyWere) {
  core::Settings s = loaded();
  s.user = "mira";
  s.lastNews = "News";
  ASSERT_TRUE(store.save(s));
  std::string text = *base::files::readFile(file);
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  crlf += "; a note\r\r\n";  // and a stray CR before a line end
  ASSERT_TRUE(base::files::writeFileAtomic(file, crlf));

  ASSERT_TRUE(store.save(loaded()));
  EXPECT_EQ(*base::files::readFile(file), crlf);
  s = loaded();
  s.lastNews = "Later news";
  ASSERT_TRUE(store.save(s));
  std::string expected = crlf;
  expected.replace(expected.find("lastNews=News\r\n"), 15, "lastNews=Later news\r\n");
  EXPECT_EQ(*base::files::readFile(file), expected);
}

TEST_F(SettingsFixture, StoredTextIsReadLikeTheProfileFunctions) {
  struct Case {
    const char* file;
    std::function<void(const core::Settings&)> check;
  };
  const Case cases[] = {
      {"[launcher]\nchannel=Beta\n", [](const core::Settings& s) { EXPECT_EQ(s.channel, "stable"); }},
      {"[launcher]\nchannel= beta \n", [](const core::Settings& s) { EXPECT_EQ(s.channel, "beta"); }},
      {"[privacy]\nusageData=5\n", [](const core::Settings& s) { EXPECT_EQ(s.usageData, -1); }},
      {"[privacy]\nusageData=1\n", [](const core::Settings& s) { EXPECT_EQ(s.usageData, 1); }},
      {"[launcher]\nnotifyEvents=\ncloseOnLaunch=2\nsendCrashReports=yes\n",
       [](const core::Settings& s) {
         EXPECT_TRUE(s.notifyEvents);  // empty: the default
         EXPECT_TRUE(s.closeOnLaunch);
         EXPECT_FALSE(s.sendCrashReports);
       }},
      {"[launcher]\ndownloadLimitMBps=10\n", [](const core::Settings& s) { EXPECT_EQ(s.downloadLimitMBps, 10); }},
      {"[launcher]\ndownloadLimitMBps=99999999999\n",
       [](const core::Settings& s) { EXPECT_EQ(s.downloadLimitMBps, INT_MAX); }},
      {"[session]\ncoins=-12abc\n[hero]\nexpires=99999999999999999999\nofferUntil=x\n",
       [](const core::Settings& s) {
         EXPECT_EQ(s.coins, -12);
         EXPECT_EQ(s.heroExpires, INT64_MAX);
         EXPECT_EQ(s.heroOfferUntil, 0);
       }},
      {"[session]\nuser=\n", [](const core::Settings& s) { EXPECT_EQ(s.user, ""); }},
      {"[launcher]\nlanguage=\n", [](const core::Settings& s) { EXPECT_EQ(s.language, ""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(base::files::writeFileAtomic(file, c.file));
    c.check(loaded());
  }
  ASSERT_TRUE(base::files::writeFileAtomic(file, "[session]\nuser=" + std::string(1500, 'u') + "\n"));
  EXPECT_EQ(loaded().user, std::string(1023, 'u'));
}

TEST_F(SettingsFixture, SaveDeletesTheKeysOfEmptyFields) {
  core::Settings full;
  full.channel = "beta";
  full.usageData = 1;
  full.token = "t";
  full.heroName = "Kaelith";
  full.heroJob = 2;
  full.heroOwner = "o";
  full.heroClaim = "c";
  full.heroOfferUntil = 5;
  ASSERT_TRUE(store.save(full));

  core::Settings cleared = loaded();
  cleared.channel = "stable";
  cleared.token.clear();
  cleared.heroName.clear();
  cleared.heroOwner.clear();
  cleared.heroClaim.clear();
  cleared.heroOfferUntil = 0;
  // The toggle switched off before the question was answered: no answer.
  cleared.usageData = -1;
  EXPECT_TRUE(host::applyPageSettings(cleared, {{"usageData", false}}).applied);
  EXPECT_EQ(cleared.usageData, -1);
  ASSERT_TRUE(store.save(cleared));

  base::IniFile ini = onDisk();
  for (auto [section, key] : {std::pair{"launcher", "channel"}, {"privacy", "usageData"}, {"session", "token"},
                              {"hero", "name"}, {"hero", "job"}, {"hero", "gender"}, {"hero", "expires"},
                              {"hero", "owner"}, {"hero", "claim"}, {"hero", "offerUntil"}})
    EXPECT_FALSE(ini.has(section, key)) << section << ": " << key;
  for (auto [section, key] : {std::pair{"launcher", "gamePath"}, {"session", "user"}, {"session", "avatar"},
                              {"notify", "lastSeason"}, {"notify", "lastPlayReminder"}, {"telemetry", "installId"}})
    EXPECT_TRUE(ini.has(section, key)) << section << ": " << key;
}

TEST_F(SettingsFixture, SaveKeepsUnknownKeysAndTheirSpelling) {
  std::string icon = core::shellIconKey("/opt/varnok/VarnokAutopatcher.exe");
  ASSERT_TRUE(base::files::writeFileAtomic(
      file, "[Launcher]\nLANGUAGE=de\ncustom=1\n" + icon + "=2\n[Other]\nx=y\n[telemetry]\ninstallId=ID-1\n"));
  core::Settings s = loaded();
  EXPECT_EQ(s.language, "de");
  EXPECT_EQ(s.installId, "ID-1");
  s.language = "fr";
  ASSERT_TRUE(store.save(s));

  std::string text = *base::files::readFile(file);
  EXPECT_NE(text.find("[Launcher]\nLANGUAGE=fr\ncustom=1\n" + icon + "=2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[Other]\nx=y\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("language="), std::string::npos) << text;
  EXPECT_FALSE(core::shellIconNeedsRefresh(file, "/opt/varnok/VarnokAutopatcher.exe"));
}

TEST_F(SettingsFixture, ProtectedValuesFromAnotherMachineOrUserLoadEmpty) {
  core::Settings s = loaded();
  s.user = "arwen";
  s.token = "session-token";
  s.heroClaim = "claim";
  ASSERT_TRUE(store.save(s));

  for (auto [machine, user] : {std::pair{"machine-b", 1000u}, std::pair{"machine-a", 1001u}}) {
    core::SealedValues elsewhere(secrets, dir.at("data/launcher.key"), machine, user);
    core::SettingsStore other(file, exeDir, elsewhere);
    core::Settings copy;
    other.load(copy);
    EXPECT_EQ(copy.token, "");
    EXPECT_EQ(copy.heroClaim, "");
    EXPECT_EQ(copy.user, "arwen");
  }
  EXPECT_EQ(loaded().token, "session-token");
}

TEST_F(SettingsFixture, ASignInRememberedWhileTheKeyringAsksIsWrittenOnceItHasAnswered) {
  for (bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled ? "prompt cancelled" : "prompt answered");
    ::unlink(file.c_str());
    ::unlink(dir.at("data/launcher.key").c_str());
    secrets = test::FakeSecretStore();
    secrets.holdAnswers = true;
    core::SettingsService service(secrets, dir.at("data"), exeDir, "machine-a", 1000);
    service.load();

    ASSERT_TRUE(service.change([](core::Settings& s) {
      s.user = "arwen";
      s.token = "session-token";
    }));
    EXPECT_EQ(service.get().token, "session-token") << "this run is signed in meanwhile";
    EXPECT_EQ(onDisk().get("session", "user"), "arwen");
    EXPECT_FALSE(onDisk().has("session", "token"));
    EXPECT_EQ(base::files::readFile(file)->find("session-token"), std::string::npos);

    secrets.unavailable = cancelled;
    while (!secrets.held.empty()) secrets.answerHeld();
    EXPECT_TRUE(onDisk().has("session", "token"));
    EXPECT_EQ(base::files::readFile(file)->find("session-token"), std::string::npos);
    secrets.holdAnswers = false;
    secrets.unavailable = false;
    core::SettingsService later(secrets, dir.at("data"), exeDir, "machine-a", 1000);
    later.load();
    EXPECT_EQ(later.get().token, "session-token");
  }
}

TEST_F(SettingsFixture, FailedSaveReportsFalse) {
  std::string folder = dir.at("data/blocked.ini");
  ASSERT_TRUE(base::files::ensureFolders(folder + "/x"));  // a folder where the file should be
  core::SettingsStore blocked(folder, exeDir, sealed);
  core::Settings s;
  EXPECT_FALSE(blocked.save(s));
  EXPECT_TRUE(base::files::folderExists(folder));
}

TEST(ParseLeadingInt64, ReadsSignAndLeadingDigits) {
  const std::pair<const char*, std::int64_t> cases[] = {
      {"42", 42},         {"-7", -7}, {"+5", 5}, {"12abc", 12}, {"abc", 0}, {"", 0}, {"-", 0},
      {"9223372036854775807", INT64_MAX}, {"99999999999999999999", INT64_MAX}, {"-99999999999999999999", INT64_MIN}};
  for (auto [text, value] : cases) EXPECT_EQ(core::parseLeadingInt64(text), value) << text;
}

// FNV-1a over UTF-16LE bytes, written out independently of the code under test.
std::string expectedIconKey(const std::u16string& lowered) {
  // This start value is also the result for an empty path, as no byte changes it.
  std::uint32_t h = 2166136261u;
  // Shift 0 before 8 gives the low byte first: 'a' (0x0061) is hashed as 0x61, then 0x00. The
  // multiplication relies on unsigned 32-bit wrap-around.
  for (char16_t c : lowered)
    for (int shift : {0, 8}) h = (h ^ ((c >> shift) & 0xFF)) * 16777619u;
  return "shellIcon_" + std::to_string(h);
}

TEST(ShellIcon, KeyHashesTheLowerCasedUtf16Path) {
  EXPECT_EQ(core::shellIconKey(""), "shellIcon_2166136261");
  EXPECT_EQ(core::shellIconKey("/Home/ÄRWEN/Ŝpiele/Игры/Varnok/VarnokAutopatcher.EXE"),
            expectedIconKey(u"/home/ärwen/ŝpiele/игры/varnok/varnokautopatcher.exe"));
  // Outside the BMP: a surrogate pair, unchanged.
  EXPECT_EQ(core::shellIconKey("/g/\xF0\x9F\x8E\xAE"), expectedIconKey(u"/g/\U0001F3AE"));
  EXPECT_EQ(core::shellIconKey("/A"), core::shellIconKey("/a"));
}

TEST(ShellIcon, RefreshIsNeededUntilMarkedForThatPath) {
  test::TempDir dir;
  std::string file = dir.at("settings.ini");
  ASSERT_TRUE(base::files::writeFileAtomic(file, "[session]\nuser=kept\n"));
  EXPECT_TRUE(core::shellIconNeedsRefresh(file, "/opt/v/launcher"));
  ASSERT_TRUE(core::markShellIconRefreshed(file, "/opt/v/launcher"));
  EXPECT_FALSE(core::shellIconNeedsRefresh(file, "/opt/v/launcher"));
  EXPECT_TRUE(core::shellIconNeedsRefresh(file, "/opt/w/launcher"));
  EXPECT_EQ(base::IniFile::load(file).get("session", "user"), "kept");

  base::IniFile ini = base::IniFile::load(file);
  ini.set("launcher", core::shellIconKey("/opt/v/launcher"), "3");
  ASSERT_TRUE(ini.save(file));
  EXPECT_TRUE(core::shellIconNeedsRefresh(file, "/opt/v/launcher"));
}

TEST(PageSettings, StoresTheDialogValuesWithTypeChecks) {
  core::Settings s;
  s.language = "de";
  s.notifyEvents = false;
  auto result = host::applyPageSettings(s, {{"language", "de"}, {"downloadLimitMBps", 20}, {"closeOnLaunch", true},
                                      {"startWithWindows", true}, {"notifyEvents", true}, {"sendCrashReports", true}});
  EXPECT_TRUE(result.applied);
  EXPECT_FALSE(result.languageChanged);
  EXPECT_FALSE(s.languageExplicit);
  EXPECT_EQ(s.downloadLimitMBps, 20);
  EXPECT_TRUE(s.closeOnLaunch && s.startAtLogin && s.notifyEvents && s.sendCrashReports);

  // Members of another type count as absent: the defaults apply.
  result = host::applyPageSettings(s, {{"language", 7}, {"downloadLimitMBps", "50"}, {"closeOnLaunch", "true"},
                                 {"startWithWindows", 1}, {"notifyEvents", nullptr}, {"sendCrashReports", "x"}});
  EXPECT_TRUE(result.languageChanged);
  EXPECT_TRUE(s.languageExplicit);
  EXPECT_EQ(s.language, "en");
  EXPECT_EQ(s.downloadLimitMBps, 0);
  EXPECT_FALSE(s.closeOnLaunch || s.startAtLogin || s.sendCrashReports);
  EXPECT_TRUE(s.notifyEvents);

  for (auto [sent, stored] : {std::pair{nlohmann::json(-5), 0}, {nlohmann::json(5000), 1000},
                              {nlohmann::json(7.9), 7}, {nlohmann::json(1e300), 1000}}) {
    host::applyPageSettings(s, {{"downloadLimitMBps", sent}});
    EXPECT_EQ(s.downloadLimitMBps, stored) << sent;
  }

  core::Settings before = s;
  for (const auto& payload : {nlohmann::json(), nlohmann::json::array(), nlohmann::json("x")}) {
    EXPECT_FALSE(host::applyPageSettings(s, payload).applied);
    EXPECT_EQ(fields(s), fields(before));
  }
}

TEST(PageSettings, UsageToggleAndConsentAnswer) {
  struct Case {
    int before;
    nlohmann::json payload;
    int after;
  };
  const Case toggles[] = {{-1, {{"usageData", false}}, -1}, {-1, {{"usageData", true}}, 1},
                          {0, {{"usageData", true}}, 1},    {1, {{"usageData", false}}, 0},
                          {1, nlohmann::json::object(), 1}, {-1, {{"usageData", "yes"}}, -1}};
  for (const Case& c : toggles) {
    core::Settings s;
    s.usageData = c.before;
    auto result = host::applyPageSettings(s, c.payload);
    EXPECT_EQ(s.usageData, c.after) << c.payload;
    EXPECT_EQ(result.sendBootEventIfBooted, c.after == 1) << c.payload;
  }
  const Case answers[] = {{-1, {{"allow", true}}, 1}, {1, {{"allow", false}}, 0}, {-1, nlohmann::json::object(), 0},
                          {1, {{"allow", "true"}}, 0}, {1, nlohmann::json(), 0}};
  for (const Case& c : answers) {
    core::Settings s;
    s.usageData = c.before;
    auto result = host::applyUsageConsent(s, c.payload);
    EXPECT_TRUE(result.applied);
    EXPECT_EQ(s.usageData, c.after) << c.payload;
    EXPECT_EQ(result.sendBootEventIfBooted, c.after == 1) << c.payload;
  }
}

TEST(PageSettings, MirrorScript) {
  core::Settings s;
  s.language = "pt_BR";
  s.downloadLimitMBps = 5;
  s.closeOnLaunch = true;
  s.notifyEvents = false;
  s.sendCrashReports = true;
  s.usageData = 1;
  EXPECT_EQ(host::settingsMirrorScript(s),
            "(function(){try{document.getElementById('setLang').value='pt_BR';document.getElementById('setLimit')"
            ".value='5';var t=function(id,on){var e=document.getElementById(id);if(e)e.classList.toggle('on',!!on);};"
            "t('tglClose',true);t('tglStartup',false);t('tglNotify',false);t('tglCrash',true);t('tglUsage',true);"
            "if(window.refreshCustomSelects)refreshCustomSelects();}catch(e){}})();");

  // Values the page's lists do not offer show as English and unlimited.
  s.language = "xx';alert(1);//";
  s.downloadLimitMBps = 10;
  s.usageData = 0;
  std::string script = host::settingsMirrorScript(s);
  EXPECT_NE(script.find("value='en';"), std::string::npos);
  EXPECT_NE(script.find("'setLimit').value='0';"), std::string::npos);
  EXPECT_NE(script.find("t('tglUsage',false);"), std::string::npos);
  EXPECT_EQ(script.find("alert"), std::string::npos);
}

}  // namespace
}  // namespace varnok::shell
