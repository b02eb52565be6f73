// The feeds module against fakes: documents to page calls, balloons and saved markers, and the
// launcher's status following the site's maintenance, held back while a patch run is under way.
#include "feeds/feeds_module.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/unique_fd.h"
#include "fakes/module_harness.h"

namespace varnok::feeds {
namespace {

using nlohmann::json;

class FeedsModuleTest : public ::testing::Test, protected test::ModuleHarness {
 protected:
  ~FeedsModuleTest() override { workers.stopAll(); }

  FeedsModule& feeds() {
    if (module) return *module;
    core::PatchControl patch;
    patch.idle = [this] { return !patchRunning; };
    patch.startUpdate = [this] { ++updateRuns; };
    FeedSources sources;
    sources.siteHost = siteHost;
    sources.appDir = data.path();
    sources.exeDir = data.path();
    FeedsServices services{registry, settings, page, workers, loop, patch, sources};
    services.balloon = [this](const std::string& title, const std::string& text) {
      balloons.push_back(title + "|" + text);
    };
    module = std::make_unique<FeedsModule>(std::move(services));
    return *module;
  }

  void status(const json& document) {
    core::events::Feed feed;
    feed.index = kStatusFeed;
    feed.body = document.dump();
    feeds().onFeed(feed);
  }
  // The "setStatus" values sent since the last look.
  std::vector<json> statuses() {
    std::vector<json> found;
    for (const test::PageCallSeen& call : takeCalls())
      if (call.name == "setStatus") found.push_back(call.value);
    return found;
  }

  base::Workers workers;
  std::string siteHost = "127.0.0.1:1";  // nothing listens: every fetch fails at once
  bool patchRunning = false;
  int updateRuns = 0;
  std::vector<std::string> balloons;
  std::unique_ptr<FeedsModule> module;
};

TEST_F(FeedsModuleTest, MaintenanceSwitchesTheStatusAndItsEndStartsARunWithTheMarkersSaved) {
  status({{"maintenance", true}, {"message", "Back at 18:00"}});
  EXPECT_EQ(statuses(), std::vector<json>{(json{{"state", "maintenance"}, {"message", "Back at 18:00"}})});
  EXPECT_TRUE(balloons.empty());  // the first status document ever is not announced
  EXPECT_EQ(settings.get().lastMaintenance, "1");
  EXPECT_TRUE(feeds().inMaintenance());

  status({{"maintenance", true}, {"message", "Back at 18:00"}});  // every document repeats it
  EXPECT_EQ(statuses().size(), 1u);

  status({{"maintenance", false}});
  EXPECT_EQ(statuses(), std::vector<json>{(json{{"state", "checking"}})});
  EXPECT_EQ(updateRuns, 1);
  EXPECT_EQ(balloons, std::vector<std::string>{"Maintenance is over|Servers are back — you can play again."});
  EXPECT_EQ(settings.get().lastMaintenance, "0");
  EXPECT_FALSE(feeds().inMaintenance());

  status({{"maintenance", false}});
  EXPECT_TRUE(statuses().empty());
  EXPECT_EQ(updateRuns, 1);
}

TEST_F(FeedsModuleTest, MaintenanceDuringARunWaitsForItsEnd) {
  patchRunning = true;
  status({{"maintenance", true}});
  EXPECT_TRUE(statuses().empty());
  EXPECT_TRUE(feeds().maintenancePending());
  // It ends before the run does: still shown at the run's end, and the next document takes it
  // away again.
  status({{"maintenance", false}});
  EXPECT_TRUE(feeds().maintenancePending());
  patchRunning = false;
  feeds().showPendingMaintenance();
  EXPECT_EQ(statuses(), std::vector<json>{(json{{"state", "maintenance"}, {"message", ""}})});
  status({{"maintenance", false}});
  EXPECT_EQ(statuses(), std::vector<json>{(json{{"state", "checking"}})});
  EXPECT_EQ(updateRuns, 1);
  feeds().showPendingMaintenance();  // nothing held back any more
  EXPECT_TRUE(statuses().empty());
}

TEST_F(FeedsModuleTest, APassPostsItsDocumentsToThePage) {
  data.write("feeds-samples/news.json", R"([{"title": "Sample"}])");
  ASSERT_TRUE(feeds().startFeedPass());
  const std::string news = R"(LauncherUI.setNews([{"title":"Sample"}]))";
  auto shown = [&] { return std::find(view.scripts.begin(), view.scripts.end(), news) != view.scripts.end(); };
  for (int i = 0; i < 1000 && !shown(); ++i) {
    loop.pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(shown());
  EXPECT_EQ(feeds().fetchedMask(), 0u);  // a sample never counts as fetched
}

TEST_F(FeedsModuleTest, ARequestWhileAPassRunsIsDroppedAndTheExitDoesNotWaitForTheSite) {
  // A site that takes the connection and never answers.
  base::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener.get(), 16), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
  siteHost = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  ASSERT_TRUE(feeds().startFeedPass());
  EXPECT_FALSE(feeds().startFeedPass());
  const auto start = std::chrono::steady_clock::now();
  workers.stopAll();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace varnok::feeds
