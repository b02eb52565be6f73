// Fetching the launcher's feeds: each feed from the site (its language variant first, then the
// base document), the news also from the signed news of the patch tree, and eight of them from
// the samples the launcher carries when the site has never answered for them in this run.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/workers.h"

namespace varnok::feeds {

struct FeedSpec {
  const char* file;       // "status.json", ...
  bool array;             // the root is an array, else an object
  bool languageVariant;   // "news.de.json" is asked first
  bool hasSample;         // "feeds-samples/<file>"
};
extern const std::array<FeedSpec, 11> kFeedSpecs;

struct FeedSources {
  std::string siteHost;  // host[:port]; the feeds live under "/autopatcher/launcher"
  std::string appDir;    // samples in appDir/feeds-samples, else exeDir/feeds-samples
  std::string exeDir;
  std::string publicKeyPem;  // empty: the manifest key built into the launcher
  // Each request of a pass, from its connection to its last byte.
  int timeoutMs = 10000;
};

// The largest feed document taken from the site. The page shows a few items of each feed; the
// largest real one (the update notes) is a few KiB, and a body the page would need seconds to
// take in is refused like an unreachable site.
inline constexpr std::int64_t kMaxFeedBytes = 256 * 1024;

// The body is one whole JSON document (no NUL byte, nesting within base::kMaxJsonDepth) whose
// root is an array (expectArray) or an object.
bool isFeedDocument(const std::string& body, bool expectArray);

// "news.txt" verified against "news.sig" with the manifest key, read by signedNewsFeed.
std::optional<std::string> fetchSignedNews(const FeedSources& sources, const base::CancelToken& cancel);

// A signed news text (its signature already checked) read as groups of four non-empty lines
// (title, -, -, url), at most three items: the news feed's JSON array. Nullopt when it holds
// none, or when a line that goes into it is not UTF-8.
std::optional<std::string> signedNewsFeed(std::string_view text);

// The sample file of a feed from appDir, or from exeDir when appDir's cannot be read; nullopt
// when that file is empty or neither can be read.
std::optional<std::string> loadFeedSample(const FeedSources& sources, const std::string& file);

// The language code put into feed addresses: one of the launcher's twelve languages other than
// "en", else empty (the base documents only).
std::string feedLanguage(const std::string& stored);

// Feeds fetched at once in a pass: each lane keeps one connection to the site.
inline constexpr int kFeedLanes = 4;

// One pass over the eleven feeds, `language` as stored (feedLanguage picks the code), on
// kFeedLanes threads that take the feeds in order. Each document obtained is handed to `post`
// with its index, one call at a time, in the order they arrive. Bit i of `fetchedMask` is set once feed i came from the site in this run; a feed with
// its bit set is not replaced by its sample. Returns early when `cancel` is set.
void runFeedPass(const FeedSources& sources, const std::string& language, std::atomic<std::uint32_t>& fetchedMask,
                 const std::function<void(int index, std::string body)>& post, const base::CancelToken& cancel);

}  // namespace varnok::feeds
