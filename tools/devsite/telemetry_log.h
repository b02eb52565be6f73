// The usage reports the stand-in site received, one JSON object per line in a log file that tests
// and the demo read. Secrets never reach it: "token" and "password" members are dropped (at any
// depth) and only their names are noted under "redacted".
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace varnok::devsite {

// Removes the secret members from a document (objects at any depth); returns their names.
std::vector<std::string> dropSecrets(nlohmann::json& doc);

class TelemetryLog {
 public:
  // path empty: the records are kept in memory only.
  explicit TelemetryLog(std::string path);

  // Appends {"time": ms, "path": path, ...fields}; secrets in `fields` are dropped first.
  // False when the file could not be written (the record is still kept in memory).
  bool append(const std::string& path, nlohmann::json fields, std::int64_t timeMs);

  nlohmann::json records() const;  // array, oldest first
  bool clear();                    // empties the list and the file

 private:
  std::string path_;
  mutable std::mutex mutex_;
  std::vector<nlohmann::json> records_;
};

}  // namespace varnok::devsite
