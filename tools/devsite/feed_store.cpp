/*
 * Serves JSON feeds from a folder, with changes laid over them in memory and the files left as
 * they are. get prefers a replaced body to the file, then writes the overlay's fields into
 * status.json. mutex_ guards replaced_ and overlay_, which the setters change while requests read
 * them.
 */
#include "devsite/feed_store.h"

#include <algorithm>

#include "base/files.h"
#include "devsite/static_tree.h"

namespace varnok::devsite {

// Six characters are the shortest name, one before ".json". No slash is in the allowed set, so a
// name is a single path component.
bool isFeedName(const std::string& name) {
  if (name.size() < 6 || name.size() > 64 || name[0] == '.' || !name.ends_with(".json")) return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-' ||
           c == '.';
  });
}

FeedStore::FeedStore(std::string folder) : folder_(std::move(folder)) {}

std::optional<std::string> FeedStore::get(const std::string& name) const {
  if (!isFeedName(name)) return std::nullopt;
  std::optional<std::string> body;
  StatusOverlay overlay;
  {
    // Body and overlay are copied under one lock, so they belong to the same moment, and file
    // reading and JSON work happen after it is released.
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = replaced_.find(name);
    if (it != replaced_.end()) {
      // An entry without a body marks a removed feed, which must not fall back to the file.
      if (!it->second) return std::nullopt;
      body = it->second;
    }
    overlay = overlay_;
  }
  if (!body) {
    auto path = resolveInTree(folder_, name);
    if (path) body = base::files::readFile(*path);
  }
  // Asks whether fields are set, not what they hold: maintenance set to false still overrides the
  // document.
  bool overlaid = overlay.maintenance || overlay.maintenanceUntil || overlay.message || overlay.online || overlay.players;
  if (!body || name != "status.json" || !overlaid) return body;

  // The overlay only touches a status document that is an object; anything else goes out as it is.
  nlohmann::json doc = nlohmann::json::parse(*body, nullptr, false);
  if (!doc.is_object()) return body;
  if (overlay.maintenance) doc["maintenance"] = *overlay.maintenance;
  if (overlay.maintenanceUntil) doc["maintenanceUntil"] = *overlay.maintenanceUntil;
  if (overlay.message) doc["message"] = *overlay.message;
  if (overlay.online) doc["online"] = *overlay.online;
  if (overlay.players) doc["players"] = *overlay.players;
  // Invalid UTF-8 is replaced in the output, where the default handler would throw.
  return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

void FeedStore::replace(const std::string& name, std::string body) {
  std::lock_guard<std::mutex> lock(mutex_);
  replaced_[name] = std::move(body);
}

bool FeedStore::removed(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = replaced_.find(name);
  return it != replaced_.end() && !it->second;
}

void FeedStore::remove(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Erasing the entry, as restore does, would bring the file back.
  replaced_[name] = std::nullopt;
}

void FeedStore::restore(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  replaced_.erase(name);
}

void FeedStore::restoreAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  replaced_.clear();
  overlay_ = StatusOverlay{};
}

void FeedStore::setMaintenance(bool on, nlohmann::json until, nlohmann::json message) {
  std::lock_guard<std::mutex> lock(mutex_);
  overlay_.maintenance = on;
  // Switching off stores JSON null for both fields, so the document's own values stay hidden until
  // restoreAll.
  overlay_.maintenanceUntil = on ? std::move(until) : nlohmann::json();
  overlay_.message = on ? std::move(message) : nlohmann::json();
}

void FeedStore::setServerStatus(std::optional<bool> online, std::optional<std::int64_t> players) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An absent argument keeps the value set earlier.
  if (online) overlay_.online = online;
  if (players) overlay_.players = players;
}

StatusOverlay FeedStore::overlay() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return overlay_;
}

}  // namespace varnok::devsite
