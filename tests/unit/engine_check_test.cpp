#include "page/engine_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "base/product.h"
#include "fakes/fake_desktop.h"
#include "fakes/fake_dialogs.h"
#include "fakes/fake_splash.h"
#include "fakes/fake_web_engine.h"

using varnok::page::engineSetupFrame;
using varnok::page::ensureWebEngine;
using varnok::page::kEngineInstallLimitMs;
using varnok::platform::Dialogs;
using varnok::platform::EngineInstaller;

namespace {

// The check with a clock that the waiting loop moves: each pump is 50 ms, and `onPump` runs
// the installer's script at the time it is given.
struct EngineCheck : ::testing::Test {
  varnok::test::FakeWebEngine engine;
  varnok::test::FakeDialogs dialogs;
  varnok::test::FakeDesktop desktop;
  varnok::test::FakeEngineInstaller installer;
  varnok::test::FakeSplash window;
  std::int64_t now = 1'000'000;
  std::function<void(std::int64_t elapsed)> onPump = [](std::int64_t) {};
  std::int64_t pumped = 0;
  std::vector<varnok::platform::SplashFrame> frames;
  std::string unusable;

  bool run() {
    varnok::page::EngineCheckServices services{engine, dialogs, desktop};
    services.installer = &installer;
    services.window = &window;
    services.nowMs = [this] { return now; };
    services.pump = [this](int ms) {
      now += ms;
      pumped += ms;
      if (window.frame) frames.push_back(window.frame());
      onPump(pumped);
    };
    services.language = "de";
    services.unusable = &unusable;
    return ensureWebEngine(services);
  }
};

TEST_F(EngineCheck, PresentEngineAsksNothingAndShowsNoWindow) {
  EXPECT_TRUE(run());
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_EQ(window.shows, 0);
  EXPECT_EQ(installer.starts, 0);
}

TEST_F(EngineCheck, DeclinedQuestionInstallsNothing) {
  engine.present = false;
  dialogs.answerYes = false;
  EXPECT_FALSE(run());
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].icon, Dialogs::Icon::Information);
  EXPECT_NE(dialogs.boxes[0].text.find("WebKitGTK"), std::string::npos);
  EXPECT_NE(dialogs.boxes[0].text.find("installieren"), std::string::npos) << "in the player's language";
  EXPECT_EQ(installer.starts, 0);
  EXPECT_EQ(window.shows, 0);
}

TEST_F(EngineCheck, InstallShowsItsPhasesAndTheEngineIsFoundAgain) {
  engine.present = false;
  // Equality fires each step once, since time grows by 50 ms and these times are multiples of 50.
  // The engine is made present before done(true), so that the second look can find it.
  onPump = [this](std::int64_t elapsed) {
    if (elapsed == 1000) installer.progress({false, 40});
    if (elapsed == 2000) installer.progress({true, 80});
    if (elapsed == 2000 + 12 * 200) {
      engine.present = true;
      installer.done(true);
    }
  };
  EXPECT_TRUE(run());
  EXPECT_EQ(installer.starts, 1);
  EXPECT_EQ(engine.checks, 2);
  EXPECT_EQ(window.shows, 1);
  EXPECT_EQ(window.closes, 1);
  EXPECT_FALSE(window.shown);
  ASSERT_GE(frames.size(), 60u);
  EXPECT_DOUBLE_EQ(frames[5].fraction, 0.0) << "nothing known yet";
  EXPECT_DOUBLE_EQ(frames[25].fraction, 0.4);
  EXPECT_NE(frames[25].status.find("downloading"), std::string::npos);
  // The install phase starts its own clock: 200 px of slide after 2.4 s.
  const auto& last = frames.back();
  EXPECT_NE(last.status.find("Installing"), std::string::npos);
  // Installing began at 2000 ms and the last frame is from 4400 ms. At 12 ms per pixel that puts
  // the right edge at 200 px and the left edge 133 px behind it. One pump more would shift both by
  // about 4 px and fail.
  EXPECT_NEAR(last.fillFrom * 400, 200 - 133, 1.0);
  EXPECT_NEAR(last.fraction * 400, 200, 1.0);
}

TEST_F(EngineCheck, FailedTransactionEndsWithoutAnotherLook) {
  engine.present = false;
  onPump = [this](std::int64_t elapsed) {
    if (elapsed == 500) installer.done(false);
  };
  EXPECT_FALSE(run());
  EXPECT_EQ(engine.checks, 1);
  EXPECT_EQ(window.closes, 1);
}

TEST_F(EngineCheck, InstallThatNeverEndsIsAbandonedAtTheLimitThenCheckedOnce) {
  engine.present = false;
  onPump = [this](std::int64_t elapsed) {
    if (elapsed == 10'000) installer.progress({true, -1});
    // 200 s lies inside the limit, which runs to 310 s, yet the second look comes only when the
    // check gives up waiting.
    if (elapsed == 200'000) engine.present = true;  // it got there, but never said so
  };
  EXPECT_TRUE(run());
  EXPECT_EQ(installer.abandons, 1);
  EXPECT_EQ(engine.checks, 2);
  // The install phase began at 10 s and had its full five minutes.
  EXPECT_GE(pumped, 10'000 + kEngineInstallLimitMs);
  EXPECT_LT(pumped, 10'000 + kEngineInstallLimitMs + 1000);
}

TEST_F(EngineCheck, AnInstalledPackageThatCannotBeUsedIsNotOfferedAgain) {
  engine.present = false;
  installer.packageState = EngineInstaller::PackageState::Installed;
  EXPECT_FALSE(run());
  EXPECT_TRUE(dialogs.boxes.empty()) << "no question: an install would change nothing";
  EXPECT_EQ(installer.starts, 0);
  EXPECT_EQ(window.shows, 0);
  EXPECT_EQ(unusable, engine.problemText);

  // The explanation says it is installed, and what is wrong with it.
  varnok::page::showWebEngineMissing(dialogs, desktop, "de", unusable);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].icon, Dialogs::Icon::Warning);
  EXPECT_EQ(dialogs.boxes[0].text.rfind("Die Web-Engine WebKitGTK ist installiert", 0), 0u) << dialogs.boxes[0].text;
  EXPECT_NE(dialogs.boxes[0].text.find("\n" + engine.problemText + "\n"), std::string::npos) << dialogs.boxes[0].text;
  EXPECT_NE(dialogs.boxes[0].text.find("Paketverwaltung"), std::string::npos);
}

TEST_F(EngineCheck, APackageServiceThatCannotTellOrDoesNotAnswerLeavesTheQuestion) {
  for (bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "Unknown" : "no answer");
    engine.present = false;
    dialogs = varnok::test::FakeDialogs{};
    dialogs.answerYes = false;
    installer = varnok::test::FakeEngineInstaller{};
    installer.packageState = EngineInstaller::PackageState::Unknown;
    installer.answersQueries = answers;
    pumped = 0;
    EXPECT_FALSE(run());
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].icon, Dialogs::Icon::Information) << "the install question";
    EXPECT_EQ(installer.abandons, answers ? 0 : 1);
    EXPECT_EQ(pumped >= varnok::page::kEnginePackageQueryLimitMs, !answers);
    EXPECT_TRUE(unusable.empty());
  }
}

TEST_F(EngineCheck, WithoutAnInstallerTheAnswerIsNo) {
  engine.present = false;
  varnok::page::EngineCheckServices services{engine, dialogs, desktop};
  services.nowMs = [] { return std::int64_t{0}; };
  services.pump = [](int) {};
  EXPECT_FALSE(ensureWebEngine(services));
}

// Expected values are the left and right edges of the fill on a 400 px track, so fraction is the
// right edge and not the width. Percent counts only while downloading: 55 gives 220, -1 gives 0,
// 140 is cut to 400. While installing, the right edge is elapsed / 12 modulo 533 (400 + 133), so
// 543 starts again at 10.
TEST(EngineSetupFrame, DownloadBarAndSlidingSegment) {
  struct Case {
    bool installing;
    int percent;
    std::int64_t elapsedMs;
    double fromPx, toPx;
  };
  const Case cases[] = {
      {false, -1, 0, 0, 0},    {false, 0, 0, 0, 0},        {false, 55, 900, 0, 220},
      {false, 140, 0, 0, 400}, {true, -1, 0, 0, 0},        {true, -1, 12 * 66, 0, 66},
      {true, 50, 12 * 233, 100, 233},                      // full segment, inside the track
      {true, -1, 12 * 450, 317, 400},                      // cut at the track's end
      {true, -1, 12 * (533 + 10), 0, 10},                  // and round again
  };
  for (const Case& c : cases) {
    const auto frame = engineSetupFrame(c.installing, c.percent, 5000, 5000 + c.elapsedMs);
    EXPECT_NEAR(frame.fillFrom * 400, c.fromPx, 0.5) << c.installing << " " << c.elapsedMs;
    EXPECT_NEAR(frame.fraction * 400, c.toPx, 0.5) << c.installing << " " << c.elapsedMs;
    EXPECT_EQ(frame.detail, "This happens only once \u2014 the launcher opens right after.");
  }
}

TEST(EngineMissing, YesOpensTheHelpPageNoOpensNothing) {
  for (bool yes : {true, false}) {
    varnok::test::FakeDialogs dialogs;
    varnok::test::FakeDesktop desktop;
    dialogs.answerYes = yes;
    varnok::page::showWebEngineMissing(dialogs, desktop, "en");
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].icon, Dialogs::Icon::Warning);
    EXPECT_EQ(dialogs.boxes[0].text.rfind("The launcher cannot start without the WebKitGTK web engine.", 0), 0u);
    if (yes) {
      ASSERT_EQ(desktop.openedUris.size(), 1u);
      EXPECT_EQ(desktop.openedUris[0], varnok::base::product::kWebEngineHelpUrl);
    } else {
      EXPECT_TRUE(desktop.openedUris.empty());
    }
  }
}

}  // namespace
