/*
 * Keeps one ini record per install folder and uses the launcher path inside it to tell live
 * installs from stale ones. Registering first walks the other records, which deletes the stale
 * ones and decides whether the display name needs the folder in it. It then loads its own record,
 * sets and verifies each value in memory, and saves once at the end. Nothing is cached between
 * calls: the files are the only state.
 */
#include "install/install_records.h"

#include <unistd.h>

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

// The launcher path of an UninstallString: the text inside its leading double quotes.
std::string launcherOf(const std::string& uninstallString) {
  // For `"/a/b" -uninstall` the closing quote is at index 5, so 4 characters from index 1 give
  // "/a/b". Without a closing quote the rest of the text is taken; without an opening one the
  // result is empty and the record counts as stale.
  if (!uninstallString.starts_with('"')) return {};
  auto close = uninstallString.find('"', 1);
  return uninstallString.substr(1, close == std::string::npos ? std::string::npos : close - 1);
}

}  // namespace

std::string installRecordFile(const std::string& dataDir, const std::string& folder) {
  return recordsFolder(dataDir) + "/" + installKeyName(folder) + kRecordSuffix;
}

std::vector<std::string> liveInstalls(const std::string& dataDir, const std::string& exceptKey) {
  std::vector<std::string> live, stale;
  std::error_code error;
  // With the error code, a records folder that does not exist yet gives an empty walk instead of
  // an exception.
  for (const auto& item : std::filesystem::directory_iterator(recordsFolder(dataDir), error)) {
    std::string name = item.path().filename().string();
    if (!name.starts_with("Varnok_") || !name.ends_with(kRecordSuffix)) continue;
    // The caller's own record is passed over entirely: it neither counts as another install nor
    // gets deleted, even if its launcher is gone.
    if (name == exceptKey + kRecordSuffix) continue;
    std::string file = item.path().string();
    base::IniFile record = base::IniFile::load(file);
    std::string launcher = launcherOf(record.get(kGroup, "UninstallString", base::IniFile::kMaxLongValueLength));
    if (!launcher.empty() && base::files::fileExists(launcher))
      live.push_back(record.get(kGroup, "InstallLocation", base::IniFile::kMaxLongValueLength));
    else
      stale.push_back(file);
  }
  // Deleting waits for the end of the walk, because removing entries during it may change what the
  // iterator still returns.
  for (const std::string& file : stale) ::unlink(file.c_str());
  return live;
}

bool registerUninstall(const std::string& dataDir, const std::string& folder, const std::string& launcherPath) {
  const std::string location = normalizeInstallFolder(folder);
  const std::string key = installKeyName(location);
  const std::string file = recordsFolder(dataDir) + "/" + key + kRecordSuffix;
  // Only this record's name depends on the answer; the other installs keep theirs until they
  // register again.
  const bool othersLive = !liveInstalls(dataDir, key).empty();

  // Starting from the saved record is what lets InstallDate survive a new registration.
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
    // The values are set in memory only, so the early return below leaves the file on disk as it
    // was.
    record.set(kGroup, valueName, value);
    // The uninstaller removes what the record names: a value that would read back otherwise
    // (a line break, edge blanks, beyond the read limit) is never written.
    if (record.get(kGroup, valueName, base::IniFile::kMaxLongValueLength) != value) return false;
  }
  if (record.get(kGroup, "InstallDate").empty()) record.set(kGroup, "InstallDate", localDateText());
  return record.save(file);
}

bool removeInstallRecord(const std::string& dataDir, const std::string& folder) {
  std::string file = installRecordFile(dataDir, folder);
  return ::unlink(file.c_str()) == 0 || errno == ENOENT;
}

}  // namespace varnok::install
