// The two usage documents the launcher posts with the player's consent: a usage event ("boot",
// "play", "ping") and the result of a download run. Both are compact JSON with their members in
// ascending byte order of their names (nlohmann's object keeps its keys so sorted).
#pragma once

#include <cstdint>
#include <string>

namespace varnok::telemetry {

// What a usage event tells, gathered on the UI thread when the event is recorded. No credential
// is ever among it: a signed-in player's events carry the account name, which the site knows
// anyway, and never the session token (analytics pipelines keep what they are sent).
struct UsageEventFacts {
  std::string installId;
  std::string event;  // "boot", "play" or "ping"
  int gameVersion = 0;
  std::string os;
  std::string account;  // the stored account name; empty: none
  std::string language;
  bool beta = false;    // on the beta channel
  int clients = 0;      // open game clients; sent with "ping" only
};

// How one download run ended.
struct DownloadResult {
  std::int32_t patchVersion = 0;  // the session's shown version
  std::int64_t bytes = 0;
  std::int32_t files = 0;
  std::int64_t durationMs = 0;
  bool resumed = false;  // the run passed through a pause
  bool ok = false;
  std::string stage;           // the failure code: "disk", "verify", ...; empty when none
  std::int32_t errorCode = 0;  // the session's last errno; 0 when none
};

std::string usageEventDocument(const UsageEventFacts& facts);
std::string downloadResultDocument(const std::string& installId, const DownloadResult& result);

}  // namespace varnok::telemetry
