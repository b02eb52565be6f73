#include "telemetry/usage_documents.h"

#include <nlohmann/json.hpp>

#include "base/product.h"

namespace varnok::telemetry {

// dump() with its defaults gives the compact form; invalid UTF-8 in a stored setting is replaced
// rather than thrown.
static std::string compact(const nlohmann::json& doc) {
  return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string usageEventDocument(const UsageEventFacts& facts) {
  nlohmann::json doc = nlohmann::json::object();
  doc["installId"] = facts.installId;
  doc["event"] = facts.event;
  doc["launcherVersion"] = base::product::kLauncherBuild;
  doc["gameVersion"] = facts.gameVersion;
  doc["os"] = facts.os;
  if (!facts.account.empty()) doc["account"] = facts.account;
  doc["lang"] = facts.language;
  if (facts.beta) doc["channel"] = "beta";
  if (facts.event == "ping") doc["clients"] = facts.clients;
  return compact(doc);
}

std::string downloadResultDocument(const std::string& installId, const DownloadResult& result) {
  nlohmann::json doc = nlohmann::json::object();
  doc["installId"] = installId;
  doc["patchVersion"] = result.patchVersion;
  doc["launcherVersion"] = base::product::kLauncherBuild;
  doc["bytes"] = result.bytes;
  doc["files"] = result.files;
  doc["durationMs"] = result.durationMs;
  doc["resumed"] = result.resumed;
  doc["ok"] = result.ok;
  // Failure details stay out of a successful result even when they are set. A failed one with
  // stage "disk" and errorCode 0 sends the stage alone.
  if (!result.ok && !result.stage.empty()) doc["stage"] = result.stage;
  if (!result.ok && result.errorCode != 0) doc["errorCode"] = result.errorCode;
  return compact(doc);
}

}  // namespace varnok::telemetry
