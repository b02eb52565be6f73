// Versions, sizes and speeds in the native texts and in what goes to the page, under a locale
// whose decimal separator is a comma (GTK sets the process's locale from the environment).
#include "base/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include <nlohmann/json.hpp>

#include "clients/client_tracker.h"
#include "page/page_boot.h"
#include "selfupdate/splash_state.h"
#include "simple/simple_view.h"

namespace varnok {
namespace {

// The process's locale set as GTK sets it, and put back afterwards.
class ProcessLocale {
 public:
  explicit ProcessLocale(const char* name) : previous_(std::setlocale(LC_ALL, nullptr)) {
    set_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~ProcessLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
  bool set() const { return set_; }

 private:
  std::string previous_;
  bool set_ = false;
};

TEST(NumberText, FixedDecimalsRoundAsTheCLocaleDoes) {
  const struct {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {2.8, 2, "2.80"}, {1.02, 2, "1.02"}, {1.5, 1, "1.5"}, {0.0, 1, "0.0"}, {1023.96, 1, "1024.0"},
      {0.05, 1, "0.1"},  // 0.05 is a little above it as a double
      {-1.25, 1, "-1.2"}, {3.0, 0, "3"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::fixedDecimal(c.value, c.decimals), c.text) << c.value;
}

TEST(NumberText, EveryTextKeepsItsDecimalPointUnderACommaLocale) {
  ProcessLocale german("de_DE.UTF-8");
  ASSERT_TRUE(german.set()) << "the locale de_DE.UTF-8 is not installed (scripts/setup installs it)";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  ASSERT_STREQ(probe, "1,5") << "the locale must write a decimal comma for this test to mean anything";

  // The splash while the launcher updates itself.
  selfupdate::SplashState splash;
  splash.versionText = selfupdate::versionText(280);
  splash.downloaded = 1572864;  // 1.5 MiB
  splash.total = 3145728;
  const platform::SplashFrame frame = selfupdate::splashFrame(splash);
  EXPECT_EQ(frame.status, "Updating launcher to v2.8.0\u2026");
  EXPECT_EQ(frame.detail, "50%  \u00b7  1.5 / 3.0 MB");

  // The simple launcher's detail line.
  EXPECT_EQ(simple::progressDetail({{"totalBytes", 3145728}, {"downloadedBytes", 1048576}, {"speedBps", 5242880.0}}),
            "1 MB / 3 MB  (5.0 MB/s)");

  // What the page is told: the client version, and the update offered while playing.
  EXPECT_EQ(host::versionsValue(102)["client"], "1.02");
  EXPECT_EQ(clients::updateLabel(102, 279, true), "1.02");
  EXPECT_EQ(nlohmann::json({{"speedBps", 1.5}}).dump(), R"({"speedBps":1.5})");
}

}  // namespace
}  // namespace varnok
