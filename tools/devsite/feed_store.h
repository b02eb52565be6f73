// The launcher feeds ("status.json", "news.de.json", ...) from a folder, with replacements and a
// status overlay set through the control surface. Files are read on every request, so edits in
// the folder show at once.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace varnok::devsite {

// A feed file name: letters, digits, "_", "-" and "." only, not starting with ".", ending in ".json".
bool isFeedName(const std::string& name);

// Members the control surface lays over "status.json".
struct StatusOverlay {
  std::optional<bool> maintenance;
  std::optional<nlohmann::json> maintenanceUntil;  // string or null
  std::optional<nlohmann::json> message;           // string or null
  std::optional<bool> online;
  std::optional<std::int64_t> players;
};

class FeedStore {
 public:
  explicit FeedStore(std::string folder);

  // The document served for a feed file name; nothing when there is none (a 404).
  std::optional<std::string> get(const std::string& name) const;
  // Taken away through the control surface: a 404 even when the folder or the tree holds it.
  bool removed(const std::string& name) const;

  void replace(const std::string& name, std::string body);
  void remove(const std::string& name);
  void restore(const std::string& name);  // back to the folder's file
  void restoreAll();

  void setMaintenance(bool on, nlohmann::json until, nlohmann::json message);
  void setServerStatus(std::optional<bool> online, std::optional<std::int64_t> players);
  StatusOverlay overlay() const;

 private:
  std::string folder_;
  mutable std::mutex mutex_;
  std::map<std::string, std::optional<std::string>> replaced_;  // nullopt: removed
  StatusOverlay overlay_;
};

}  // namespace varnok::devsite
