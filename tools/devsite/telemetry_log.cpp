/*
 * Keeps usage reports in memory and, when a path is set, mirrors each one as a JSON line in a
 * file. A report is stripped of its secrets and turned into text before the lock is taken. One
 * mutex then covers both the list and the file, so that appends and clears reach the two in the
 * same order.
 */
#include "devsite/telemetry_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "base/unique_fd.h"

namespace varnok::devsite {
namespace {

bool isSecretName(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return name == "token" || name == "password";
}

// A secret member goes with its whole value, so names nested inside it are not noted. Names are
// kept as spelled and listed once each: "Token" and "token" give two entries.
void dropInto(nlohmann::json& doc, std::vector<std::string>& dropped) {
  if (doc.is_object()) {
    for (auto it = doc.begin(); it != doc.end();) {
      if (isSecretName(it.key())) {
        if (std::find(dropped.begin(), dropped.end(), it.key()) == dropped.end()) dropped.push_back(it.key());
        // erase returns the next member; the old iterator is no longer valid.
        it = doc.erase(it);
      } else {
        dropInto(it.value(), dropped);
        ++it;
      }
    }
  } else if (doc.is_array()) {
    for (auto& item : doc) dropInto(item, dropped);
  }
}

bool appendLine(const std::string& path, const std::string& line) {
  base::UniqueFd fd{::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)};
  if (!fd.valid()) return false;
  // One write per line: O_APPEND keeps concurrent lines whole.
  bool ok = ::write(fd.get(), line.data(), line.size()) == static_cast<ssize_t>(line.size());
  // The close comes first so that it happens even after a failed write, and its own failure counts
  // too.
  return fd.close() && ok;
}

}  // namespace

std::vector<std::string> dropSecrets(nlohmann::json& doc) {
  std::vector<std::string> dropped;
  dropInto(doc, dropped);
  return dropped;
}

TelemetryLog::TelemetryLog(std::string path) : path_(std::move(path)) {}

bool TelemetryLog::append(const std::string& path, nlohmann::json fields, std::int64_t timeMs) {
  nlohmann::json record = nlohmann::json::object();
  record["time"] = timeMs;
  record["path"] = path;
  // Works on the by-value copy, so the caller's document keeps its members.
  std::vector<std::string> dropped = dropSecrets(fields);
  if (fields.is_object()) {
    // A report cannot override the time and path set above; a document that is not an object adds
    // no members.
    for (auto& [key, value] : fields.items())
      if (key != "time" && key != "path") record[key] = value;
  }
  if (!dropped.empty()) record["redacted"] = dropped;
  // Invalid UTF-8 is replaced, as dump would otherwise throw.
  std::string line = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::lock_guard<std::mutex> lock(mutex_);
  records_.push_back(std::move(record));
  return path_.empty() || appendLine(path_, line);
}

nlohmann::json TelemetryLog::records() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return nlohmann::json(records_);
}

bool TelemetryLog::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.clear();
  if (path_.empty()) return true;
  // O_CREAT makes clearing succeed when no report has been written yet.
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  return fd >= 0 && ::close(fd) == 0;
}

}  // namespace varnok::devsite
