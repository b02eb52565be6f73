#include "feeds/feed_fetch.h"

#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/json_members.h"
#include "base/product.h"
#include "core/localizer.h"
#include "feeds/feed_reader.h"  // FeedIndex
#include "net/http_client.h"
#include "net/transfer.h"
#include "patcher/manifest_signature.h"

namespace varnok::feeds {

// The position in this table is the feed's index: it is compared with kNewsFeed, picks the bit in
// fetchedMask and goes to post, and readFeed switches on it. Moving an entry means changing the
// index constants too.
const std::array<FeedSpec, 11> kFeedSpecs = {{
    {"status.json", false, false, true},
    {"news.json", true, true, true},
    {"changelog.json", true, false, true},
    {"season.json", false, true, true},
    {"links.json", false, false, false},
    {"features.json", true, true, true},
    {"tips.json", false, true, true},
    {"fx.json", false, false, true},
    {"nav.json", false, false, true},
    {"festive.json", false, false, false},
    {"discord.json", false, false, false},
}};

namespace {

constexpr std::size_t kMaxNewsItems = 3;
constexpr std::size_t kLinesPerNewsItem = 4;  // title, two lines the launcher does not show, url

// "news.json" in German is "news.de.json": the code goes before the last ".".
std::string variantName(const std::string& file, const std::string& language) {
  // The name must contain a dot, as each one in the table does; without it the second substr would
  // throw.
  std::size_t dot = file.rfind('.');
  return file.substr(0, dot) + "." + language + file.substr(dot);
}

// One feed document from the site: status 200 and JSON of the right root kind.
std::optional<std::string> getFeedDocument(const FeedSources& sources, const std::string& file, bool expectArray,
                                           const base::CancelToken& cancel) {
  std::string body;
  std::string path = std::string(base::product::kLauncherFilesPath) + "/" + file;
  if (!net::HttpClient::getJson(sources.siteHost, path, body, sources.timeoutMs, cancel.flag(), kMaxFeedBytes))
    return std::nullopt;
  if (!isFeedDocument(body, expectArray)) return std::nullopt;
  return body;
}

}  // namespace

std::optional<std::string> signedNewsFeed(std::string_view text) {
  nlohmann::json items = nlohmann::json::array();
  std::vector<std::string_view> group;
  while (!text.empty() && items.size() < kMaxNewsItems) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.empty()) continue;
    group.push_back(line);
    if (group.size() < kLinesPerNewsItem) continue;
    items.push_back({{"tag", "NEWS"}, {"title", std::string(group[0])}, {"url", std::string(group[3])}});
    group.clear();
  }
  if (items.empty()) return std::nullopt;
  try {
    return items.dump();  // strict: a line that is not UTF-8 throws
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

bool isFeedDocument(const std::string& body, bool expectArray) {
  nlohmann::json doc = base::parseDocument(body);
  if (doc.is_discarded()) return false;
  return expectArray ? doc.is_array() : doc.is_object();
}

std::optional<std::string> fetchSignedNews(const FeedSources& sources, const base::CancelToken& cancel) {
  const std::string root = "https://" + sources.siteHost + base::product::kPatchRootPath;
  net::TransferOptions options;
  options.cancel = cancel.flag();
  options.deadlineMs = sources.timeoutMs;
  std::string text, signature;
  if (!net::downloadToMemory(root + base::product::kNewsTxt, text, options)) return std::nullopt;
  if (!net::downloadToMemory(root + base::product::kNewsSig, signature, options)) return std::nullopt;
  const std::string& key = sources.publicKeyPem.empty() ? std::string(base::product::kManifestPublicKeyPem)
                                                        : sources.publicKeyPem;
  if (!patcher::verifyManifestSignature(text, signature, key)) return std::nullopt;
  return signedNewsFeed(text);
}

std::optional<std::string> loadFeedSample(const FeedSources& sources, const std::string& file) {
  const std::string relative = "/feeds-samples/" + file;
  std::optional<std::string> body = base::files::readFile(sources.appDir + relative);
  if (!body) body = base::files::readFile(sources.exeDir + relative);
  if (!body || body->empty()) return std::nullopt;
  return body;
}

std::string feedLanguage(const std::string& stored) {
  if (stored == "en" || !core::Localizer::isLanguageCode(stored)) return {};
  return stored;
}

namespace {

// One feed of a pass: the site's document (its language variant first), for the news the signed
// news, else the sample while the site has not given this feed in this run.
void fetchFeed(const FeedSources& sources, const std::string& code, int index, std::atomic<std::uint32_t>& fetchedMask,
               const std::function<void(int index, std::string body)>& post, const base::CancelToken& cancel) {
  const FeedSpec& spec = kFeedSpecs[index];
  const std::uint32_t bit = 1u << index;
  const std::string file = spec.file;

  std::optional<std::string> body;
  if (spec.languageVariant && !code.empty()) body = getFeedDocument(sources, variantName(file, code), spec.array, cancel);
  if (!body && !cancel.cancelled()) body = getFeedDocument(sources, file, spec.array, cancel);
  if (!body && index == kNewsFeed && !cancel.cancelled()) body = fetchSignedNews(sources, cancel);
  if (body) {
    fetchedMask.fetch_or(bit);
    post(index, std::move(*body));
    return;
  }
  if (cancel.cancelled()) return;

  // Once the site gave a feed in this run, the page keeps it; a sample never sets the bit.
  if (fetchedMask.load() & bit) return;
  std::optional<std::string> sample = loadFeedSample(sources, file);
  if (sample && isFeedDocument(*sample, spec.array)) post(index, std::move(*sample));
}

}  // namespace

void runFeedPass(const FeedSources& sources, const std::string& language, std::atomic<std::uint32_t>& fetchedMask,
                 const std::function<void(int index, std::string body)>& post, const base::CancelToken& cancel) {
  const std::string code = feedLanguage(language);
  // The feeds are fetched on a few lanes at once, each lane taking the next feed in order, so a
  // document the site trickles holds up its own lane only. `post` is called one at a time.
  std::mutex postMutex;
  auto postOne = [&](int index, std::string body) {
    std::lock_guard<std::mutex> lock(postMutex);
    post(index, std::move(body));
  };
  std::atomic<int> next{0};
  auto lane = [&] {
    for (int index = next++; index < static_cast<int>(kFeedSpecs.size()); index = next++) {
      if (cancel.cancelled()) return;
      fetchFeed(sources, code, index, fetchedMask, postOne, cancel);
    }
  };
  std::vector<std::thread> lanes;
  for (int i = 1; i < kFeedLanes; ++i) {
    try {
      lanes.emplace_back(lane);
    } catch (const std::system_error&) {
      break;  // fewer lanes; this thread's own lane still fetches every feed
    }
  }
  lane();
  for (std::thread& t : lanes) t.join();
}

}  // namespace varnok::feeds
