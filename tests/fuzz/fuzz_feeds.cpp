// The site's feed documents as the launcher reads them: one feed's document after an earlier
// one of the same feed, through the feeds module on a fake page, with the balloons, the markers
// saved in the settings and the maintenance status that follow.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/workers.h"
#include "fakes/module_harness.h"
#include "feeds/feeds_module.h"
#include "fuzz_check.h"
#include "page_scripts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The feed's number (0 status ... 10 community), the switches of the context, the earlier
  // document, then the one read now.
  varnok::fuzz::Input input(data, size);
  const int index = input.byte() % varnok::feeds::kFeedCount;
  const std::uint8_t switches = input.byte();
  const std::string earlier = input.field();
  const std::string body = input.rest();

  varnok::test::ModuleHarness harness;
  harness.settings.change([&](varnok::core::Settings& s) { s.notifyEvents = switches & 1; });
  varnok::base::Workers workers;
  workers.stopAll();  // no pass reaches the network; the documents come from the input
  std::vector<std::string> balloons;
  int refreshes = 0, updates = 0;
  varnok::core::PatchControl patch;
  patch.idle = [switches] { return !(switches & 4); };
  patch.startUpdate = [&updates] { ++updates; };
  varnok::feeds::FeedsServices services{harness.registry, harness.settings, harness.page, workers, harness.loop,
                                        patch, {}};
  services.balloon = [&](const std::string& title, const std::string& text) {
    FUZZ_CHECK(!title.empty() && !text.empty());
    balloons.push_back(title);
  };
  services.embeddingAvailable = [switches] { return (switches & 2) != 0; };
  services.refreshAccount = [&refreshes] { ++refreshes; };
  varnok::feeds::FeedsModule feeds(std::move(services));

  for (const std::string* document : {&earlier, &body}) {
    balloons.clear();
    harness.view.scripts.clear();
    varnok::core::events::Feed feed;
    feed.index = index;
    feed.body = *document;
    feeds.onFeed(feed);
    FUZZ_CHECK(balloons.size() <= 1);
    varnok::fuzz::checkedPageCalls(harness.view.scripts);
  }
  FUZZ_CHECK(refreshes <= 2 && updates <= 1);
  FUZZ_CHECK(!feeds.inMaintenance() || !feeds.maintenancePending());

  // What was announced is remembered as it was announced: the next start does not announce it
  // again.
  varnok::core::SettingsService reloaded(harness.secrets, harness.data.path(), harness.data.path(), "machine", 1000);
  reloaded.load();
  const varnok::core::Settings& now = harness.settings.get();
  FUZZ_CHECK(reloaded.get().lastNews == now.lastNews);
  FUZZ_CHECK(reloaded.get().lastSeason == now.lastSeason);
  FUZZ_CHECK(reloaded.get().lastTip == now.lastTip);
  FUZZ_CHECK(reloaded.get().lastMaintenance == now.lastMaintenance);
  return 0;
}
