#include "core/settings.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <climits>
#include <cstdio>

#include "base/files.h"
#include "base/ini_file.h"

namespace varnok::core {
namespace {

constexpr char kLauncher[] = "launcher";
constexpr char kPrivacy[] = "privacy";
constexpr char kSession[] = "session";
constexpr char kNotify[] = "notify";
constexpr char kHero[] = "hero";
constexpr char kTelemetry[] = "telemetry";
constexpr char kWine[] = "wine";

// Numbers and booleans read like the profile functions do: a missing or empty value gives the
// default, any other text its leading digits.
std::int64_t readInt64(const base::IniFile& ini, const char* section, const char* key, std::int64_t fallback) {
  std::string text = ini.get(section, key);
  return text.empty() ? fallback : parseLeadingInt64(text);
}

int readInt(const base::IniFile& ini, const char* section, const char* key, int fallback) {
  std::int64_t v = readInt64(ini, section, key, fallback);
  return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

bool readBool(const base::IniFile& ini, const char* section, const char* key, bool fallback) {
  return readInt64(ini, section, key, fallback ? 1 : 0) != 0;
}

void writeBool(base::IniFile& ini, const char* section, const char* key, bool value) {
  ini.set(section, key, value ? "1" : "0");
}

// Writes the text, or removes the key when it is empty.
void writeOrRemove(base::IniFile& ini, const char* section, const char* key, const std::string& value) {
  if (value.empty())
    ini.remove(section, key);
  else
    ini.set(section, key, value);
}

// UTF-8 to UTF-16 code units; a malformed sequence counts as U+FFFD.
std::u16string toUtf16(const std::string& text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char32_t cp = 0xFFFD;
    size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
      ++i;
    } else {
      char32_t v = length == 1 ? c : c & (0x7F >> length);
      bool ok = true;
      for (size_t k = 1; k < length && ok; ++k) {
        unsigned char d = static_cast<unsigned char>(text[i + k]);
        ok = (d & 0xC0) == 0x80;
        v = (v << 6) | (d & 0x3F);
      }
      static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
      if (ok && v >= kMinimum[length] && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF)) {
        cp = v;
        i += length;
      } else {
        ++i;
      }
    }
    if (cp > 0xFFFF) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// Lower case of one UTF-16 unit: ASCII, Latin-1, Latin Extended-A, the Romanian comma letters,
// basic Greek and Cyrillic. Other letters stay as they are.
char16_t lowerUnit(char16_t c) {
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177) ||
      (c >= 0x218 && c <= 0x21B))
    return (c % 2 == 0) ? c + 1 : c;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
  if (c == 0x178) return 0xFF;
  if ((c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F)) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

}  // namespace

std::int64_t parseLeadingInt64(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    int digit = text[i] - '0';
    if (negative) {
      if (v < (INT64_MIN + digit) / 10) return INT64_MIN;
      v = v * 10 - digit;
    } else {
      if (v > (INT64_MAX - digit) / 10) return INT64_MAX;
      v = v * 10 + digit;
    }
  }
  return v;
}

std::string newInstallId() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) return {};
  // Version 4 and the standard variant, like every GUID the system generator makes.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  char out[37];
  std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

SettingsStore::SettingsStore(std::string settingsFile, std::string exeDir, SealedValues& sealed)
    : file_(std::move(settingsFile)), exeDir_(std::move(exeDir)), sealed_(sealed) {}

void SettingsStore::load(Settings& s) {
  base::IniFile ini = base::IniFile::load(file_);

  s.gamePath = ini.get(kLauncher, "gamePath");
  if (s.gamePath.empty() || !(base::files::fileExists(s.gamePath) || base::files::folderExists(s.gamePath))) s.gamePath = exeDir_;
  s.language = ini.has(kLauncher, "language") ? ini.get(kLauncher, "language") : "en";
  s.languageExplicit = readBool(ini, kLauncher, "languageExplicit", false);
  s.downloadLimitMBps = readInt(ini, kLauncher, "downloadLimitMBps", 0);
  s.closeOnLaunch = readBool(ini, kLauncher, "closeOnLaunch", false);
  s.startAtLogin = readBool(ini, kLauncher, "startWithWindows", false);
  s.notifyEvents = readBool(ini, kLauncher, "notifyEvents", true);
  s.sendCrashReports = readBool(ini, kLauncher, "sendCrashReports", false);
  s.channel = ini.get(kLauncher, "channel") == "beta" ? "beta" : "stable";

  int usage = readInt(ini, kPrivacy, "usageData", -1);
  s.usageData = (usage == 0 || usage == 1) ? usage : -1;

  s.user = ini.get(kSession, "user");
  s.coins = readInt64(ini, kSession, "coins", 0);
  s.avatar = ini.get(kSession, "avatar");
  s.token = sealed_.unseal(ini.get(kSession, "token", base::IniFile::kWholeValue));

  s.lastSeason = ini.get(kNotify, "lastSeason");
  s.lastNews = ini.get(kNotify, "lastNews");
  s.lastMaintenance = ini.get(kNotify, "lastMaintenance");
  s.lastTip = ini.get(kNotify, "lastTip");
  s.lastPlayReminder = ini.get(kNotify, "lastPlayReminder");

  s.heroName = ini.get(kHero, "name");
  s.heroJob = readInt(ini, kHero, "job", 0);
  s.heroGender = readInt(ini, kHero, "gender", 0);
  s.heroExpires = readInt64(ini, kHero, "expires", 0);
  s.heroOwner = ini.get(kHero, "owner");
  s.heroClaim = sealed_.unseal(ini.get(kHero, "claim", base::IniFile::kWholeValue));
  s.heroOfferUntil = readInt64(ini, kHero, "offerUntil", 0);

  if (std::string command = ini.get(kWine, "command"); !command.empty()) s.wineCommand = command;
  s.winePrefix = ini.get(kWine, "prefix");

  s.installId = ini.get(kTelemetry, "installId");
  if (s.installId.empty()) {
    s.installId = newInstallId();
    if (!s.installId.empty()) {
      base::IniFile current = base::IniFile::load(file_);
      current.set(kTelemetry, "installId", s.installId);
      current.save(file_);  // a failed write only means a new id next time
    }
  }
}

bool SettingsStore::save(const Settings& s) {
  base::IniFile ini = base::IniFile::load(file_);

  ini.set(kLauncher, "gamePath", s.gamePath == exeDir_ ? std::string() : s.gamePath);
  ini.set(kLauncher, "language", s.language);
  writeBool(ini, kLauncher, "languageExplicit", s.languageExplicit);
  ini.set(kLauncher, "downloadLimitMBps", std::to_string(s.downloadLimitMBps));
  writeBool(ini, kLauncher, "closeOnLaunch", s.closeOnLaunch);
  writeBool(ini, kLauncher, "startWithWindows", s.startAtLogin);
  writeBool(ini, kLauncher, "notifyEvents", s.notifyEvents);
  writeBool(ini, kLauncher, "sendCrashReports", s.sendCrashReports);
  writeOrRemove(ini, kLauncher, "channel", s.channel == "beta" ? "beta" : "");

  writeOrRemove(ini, kPrivacy, "usageData",
                s.usageData == 0 || s.usageData == 1 ? std::to_string(s.usageData) : std::string());

  ini.set(kSession, "user", s.user);
  ini.set(kSession, "coins", std::to_string(s.coins));
  ini.set(kSession, "avatar", s.avatar);
  writeOrRemove(ini, kSession, "token", sealedForFile(s.token));

  ini.set(kNotify, "lastSeason", s.lastSeason);
  ini.set(kNotify, "lastNews", s.lastNews);
  ini.set(kNotify, "lastMaintenance", s.lastMaintenance);
  ini.set(kNotify, "lastTip", s.lastTip);
  ini.set(kNotify, "lastPlayReminder", s.lastPlayReminder);

  writeOrRemove(ini, kHero, "name", s.heroName);
  for (auto [key, value] : {std::pair{"job", std::int64_t{s.heroJob}}, std::pair{"gender", std::int64_t{s.heroGender}},
                            std::pair{"expires", s.heroExpires}})
    writeOrRemove(ini, kHero, key, s.heroName.empty() ? std::string() : std::to_string(value));
  writeOrRemove(ini, kHero, "owner", s.heroOwner);
  writeOrRemove(ini, kHero, "claim", sealedForFile(s.heroClaim));
  writeOrRemove(ini, kHero, "offerUntil", s.heroOfferUntil == 0 ? std::string() : std::to_string(s.heroOfferUntil));

  ini.set(kTelemetry, "installId", s.installId);
  return ini.save(file_);
}

std::string SettingsStore::sealedForFile(const std::string& value) {
  if (value.empty()) return {};
  std::string sealed = sealed_.seal(value);
  std::string back = sealed.empty() ? std::string() : sealed_.unseal(sealed);
  const bool same = back == value;
  OPENSSL_cleanse(back.data(), back.size());
  return same ? sealed : std::string();
}

std::string shellIconKey(const std::string& exePath) {
  std::uint32_t hash = 2166136261u;
  for (char16_t unit : toUtf16(exePath)) {
    char16_t lower = lowerUnit(unit);
    for (unsigned char byte : {static_cast<unsigned char>(lower & 0xFF), static_cast<unsigned char>(lower >> 8)}) {
      hash ^= byte;
      hash *= 16777619u;
    }
  }
  return "shellIcon_" + std::to_string(hash);
}

bool shellIconNeedsRefresh(const std::string& settingsFile, const std::string& exePath) {
  return readInt64(base::IniFile::load(settingsFile), kLauncher, shellIconKey(exePath).c_str(), 0) != 2;
}

bool markShellIconRefreshed(const std::string& settingsFile, const std::string& exePath) {
  base::IniFile ini = base::IniFile::load(settingsFile);
  ini.set(kLauncher, shellIconKey(exePath), "2");
  return ini.save(settingsFile);
}

void refreshShellIconOnce(const std::string& settingsFile, const std::string& exePath,
                          const std::function<void()>& refresh) {
  if (!shellIconNeedsRefresh(settingsFile, exePath)) return;
  if (refresh) refresh();
  markShellIconRefreshed(settingsFile, exePath);
}

}  // namespace varnok::core
