// The signed news text ("news.txt") as the feed pass reads it once its signature verified: the
// target calls the reader behind the signature check directly, then reads what it made as the
// news feed, as the launcher does.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "feeds/feed_fetch.h"
#include "feeds/feed_reader.h"
#include "fuzz_check.h"
#include "host/ui_bridge.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> feed = varnok::feeds::signedNewsFeed(text);
  if (!feed) return 0;

  FUZZ_CHECK(varnok::feeds::isFeedDocument(*feed, true));
  FUZZ_CHECK(feed->find('\0') == std::string::npos);
  const nlohmann::json items = nlohmann::json::parse(*feed);
  FUZZ_CHECK(!items.empty() && items.size() <= 3);
  for (const nlohmann::json& item : items) {
    FUZZ_CHECK(item.size() == 3 && item["tag"] == "NEWS");
    for (const char* name : {"title", "url"}) {
      const std::string& line = item[name].get_ref<const std::string&>();
      // One whole line of the text, without its ending.
      FUZZ_CHECK(!line.empty() && line.find('\n') == std::string::npos && line.back() != '\r');
      FUZZ_CHECK(text.find(line) != std::string::npos);
    }
  }

  const varnok::feeds::FeedEffects effects = varnok::feeds::readFeed(varnok::feeds::kNewsFeed, *feed, {});
  FUZZ_CHECK(!effects.calls.empty() && effects.calls[0].name == "setNews");
  return 0;
}
