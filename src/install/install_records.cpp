#include "install/install_records.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "base/files.h"
#include "base/ini_file.h"
#include "base/product.h"
#include "install/install_key.h"

namespace varnok::install {
namespace {

constexpr char kGroup[] = "Uninstall";
constexpr char kRecordSuffix[] = ".ini";
constexpr char kPublisher[] = "Norvane";
// The space an install takes, in KiB (3400 MiB), as the list of installed programs shows it.
constexpr char kEstimatedSizeKiB[] = "3481600";

std::string recordsFolder(const std::string& dataDir) { return dataDir + "/installs"; }

std::string localDateText() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  // tm_year counts from 1900 and tm_mon from 0, so both are shifted; January prints as "01".
  std::snprintf(text, sizeof text, "%04u%02u%02u", static_cast<unsigned>(local.tm_year + 1900),
                static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday));
  return text;
}

// The launcher path of an UninstallString, `"<launcher>" -uninstall`: the text from its leading
// double quote to its last one, so that a path holding '"' (a Linux name may) reads back whole.
std::string launcherOf(const std::string& uninstallString) {
  if (!uninstallString.starts_with('"')) return {};
  auto close = uninstallString.rfind('"');
  return uninstallString.substr(1, close == 0 ? std::string::npos : close - 1);
}

struct Record {
  std::string file, location, launcher;
};

std::vector<Record> readRecords(const std::string& dataDir) {
  std::vector<Record> records;
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(recordsFolder(dataDir), error)) {
    std::string name = item.path().filename().string();
    if (!name.starts_with("Varnok_") || !name.ends_with(kRecordSuffix)) continue;
    base::IniFile record = base::IniFile::load(item.path().string());
    records.push_back({item.path().string(),
                       record.get(kGroup, "InstallLocation", base::IniFile::kMaxLongValueLength),
                       launcherOf(record.get(kGroup, "UninstallString", base::IniFile::kMaxLongValueLength))});
  }
  return records;
}

bool isLive(const Record& record) { return !record.launcher.empty() && base::files::fileExists(record.launcher); }

// A record of this install: named for the folder, or naming the folder or the launcher (a record
// an earlier launcher wrote under another name, such as one that folded the folder's case).
bool namesInstall(const Record& record, const std::string& folder, const std::string& launcherPath) {
  return record.location == folder || (!launcherPath.empty() && record.launcher == launcherPath);
}

}  // namespace

std::string installRecordFile(const std::string& dataDir, const std::string& folder) {
  return recordsFolder(dataDir) + "/" + installKeyName(folder) + kRecordSuffix;
}

std::vector<std::string> liveInstalls(const std::string& dataDir, const std::string& exceptLauncher) {
  std::vector<std::string> live;
  for (const Record& record : readRecords(dataDir)) {
    if (!exceptLauncher.empty() && record.launcher == exceptLauncher) continue;
    if (isLive(record))
      live.push_back(record.location);
    else
      ::unlink(record.file.c_str());
  }
  return live;
}

bool isRegistered(const std::string& dataDir, const std::string& folder, const std::string& launcherPath) {
  const std::string location = normalizeInstallFolder(folder);
  for (const Record& record : readRecords(dataDir))
    if (record.location == location && record.launcher == launcherPath) return true;
  return false;
}

bool registerUninstall(const std::string& dataDir, const std::string& folder, const std::string& launcherPath) {
  const std::string location = normalizeInstallFolder(folder);
  const std::string key = installKeyName(location);
  const std::string file = recordsFolder(dataDir) + "/" + key + kRecordSuffix;
  // Records of this install under another name (an older key) are this install's, not another's;
  // they and the stale records of others go once this one is saved, so that a registration that
  // fails changes nothing.
  const std::vector<Record> records = readRecords(dataDir);
  const bool othersLive = std::any_of(records.begin(), records.end(), [&](const Record& other) {
    return other.file != file && !namesInstall(other, location, launcherPath) && isLive(other);
  });

  base::IniFile record = base::IniFile::load(file);
  const std::string name = base::product::kProductName;
  const std::vector<std::pair<const char*, std::string>> values = {
      {"DisplayName", othersLive ? name + " (" + location + ")" : name},
      {"DisplayVersion", base::product::kLauncherVersion},
      {"Publisher", kPublisher},
      {"DisplayIcon", launcherPath + ",0"},
      {"InstallLocation", location},
      {"UninstallString", "\"" + launcherPath + "\" -uninstall"},
      {"URLInfoAbout", base::product::siteBaseUrl()},
      {"HelpLink", base::product::kInviteUrl},
      {"NoModify", "1"},
      {"NoRepair", "1"},
      {"EstimatedSize", kEstimatedSizeKiB},
  };
  for (const auto& [valueName, value] : values) {
    record.set(kGroup, valueName, value);
    // The uninstaller removes what the record names: a value that would read back otherwise
    // (a line break, edge blanks, beyond the read limit) is never written.
    if (record.get(kGroup, valueName, base::IniFile::kMaxLongValueLength) != value) return false;
  }
  if (record.get(kGroup, "InstallDate").empty()) record.set(kGroup, "InstallDate", localDateText());
  if (!record.save(file)) return false;
  for (const Record& other : records)
    if (other.file != file && (namesInstall(other, location, launcherPath) || !isLive(other)))
      ::unlink(other.file.c_str());
  return true;
}

bool removeInstallRecords(const std::string& dataDir, const std::string& folder, const std::string& launcherPath) {
  const std::string location = normalizeInstallFolder(folder);
  const std::string file = installRecordFile(dataDir, location);
  bool removed = true;
  for (const Record& record : readRecords(dataDir)) {
    if (record.file != file && !namesInstall(record, location, launcherPath)) continue;
    if (::unlink(record.file.c_str()) != 0 && errno != ENOENT) removed = false;
  }
  return removed;
}

}  // namespace varnok::install
