/*
 * Converts the game's settings between three forms: the text of the settings file, an array of
 * doubles, and the JSON the page works with. Reading goes from text through readKeySection and
 * readValue into the array and on to JSON; saving goes from JSON through checkValues to formatted
 * changes, which readsBackAsSaved later looks for in the composed text. The key table ties it
 * together: entry i of the array belongs to entry i of configKeys(), so the type that decides
 * rounding and formatting is taken from the same index.
 */
#include "gameconfig/config_values.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace varnok::gameconfig {

ConfigValues valuesFromText(const std::string& text) {
  const std::map<std::string, std::string> found = readKeySection(text);
  ConfigValues values{};
  for (std::size_t i = 0; i < kKeyCount; ++i) {
    const ConfigKey& key = configKeys()[i];
    auto it = found.find(key.name);
    // The default stands in only for an absent key; a key that is present goes through readValue,
    // whatever its text.
    values[i] = it == found.end() ? key.defaultValue : readValue(key.type, it->second);
  }
  return values;
}

ConfigValues desktopDefaults(const platform::DisplayMode& desktop) {
  ConfigValues values{};
  for (std::size_t i = 0; i < kKeyCount; ++i) values[i] = configKeys()[i].defaultValue;
  // Size and rate are taken together or not at all: 1366 × 768 replaces all three defaults, while
  // 800 × 480 fails on its height and leaves the table's width, height and frequency.
  if (desktop.width >= 800 && desktop.width <= 16384 && desktop.height >= 600 && desktop.height <= 16384) {
    values[keyIndex("WIDTH")] = desktop.width;
    values[keyIndex("HEIGHT")] = desktop.height;
    values[keyIndex("FREQUENCY")] = desktop.refreshHz > 1000 ? 0 : desktop.refreshHz;
  }
  values[keyIndex("WINDOWED")] = 1;
  return values;
}

nlohmann::json valueJson(ValueType type, double value) {
  // JSON has no form for NaN or infinity, so such a volume becomes 0; a finite one such as 0.4004
  // gives 400.4, rounds to 400 and goes out as 0.4.
  if (type == ValueType::Volume) return std::isfinite(value) ? std::round(value * 1000) / 1000 : 0.0;
  return static_cast<std::int64_t>(value);
}

nlohmann::json valuesJson(const ConfigValues& values) {
  nlohmann::json out = nlohmann::json::object();
  for (std::size_t i = 0; i < kKeyCount; ++i) out[configKeys()[i].name] = valueJson(configKeys()[i].type, values[i]);
  return out;
}

std::string formatValue(ValueType type, double value) {
  char text[48];
  if (type == ValueType::Volume) {
    // Splitting whole thousandths keeps the decimal point a full stop in any C locale, and %03lld
    // keeps the leading zeros: 0.05 gives 50, written "0.050".
    const long long thousandths = std::llround(value * 1000);
    std::snprintf(text, sizeof text, "%lld.%03lld", thousandths / 1000, thousandths % 1000);
  } else {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  }
  return text;
}

CheckedValues checkValues(const nlohmann::json& values) {
  CheckedValues checked;
  // All names are checked before any value, so an unknown key is reported even when a known key
  // also has a bad value.
  for (const auto& [name, value] : values.items()) {
    if (keyIndex(name) < 0) {
      checked.error = "unknown key " + name;
      return checked;
    }
  }
  // Walking the table and not the JSON puts the changes in table order; a key the page left out
  // yields no change.
  for (const ConfigKey& key : configKeys()) {
    auto member = values.find(key.name);
    if (member == values.end()) continue;
    const std::string name = key.name;
    if (!member->is_number()) {
      checked.error = name + " is not a number";
      return checked;
    }
    const double value = member->get<double>();
    if (value < key.min || value > key.max) {
      checked.error = name + " is out of range";
      return checked;
    }
    // The test is on the value and not on the JSON type, so 1024.0 passes and 1024.5 does not.
    if (key.type != ValueType::Volume && value != std::trunc(value)) {
      checked.error = name + " is not a whole number";
      return checked;
    }
    // A range alone cannot shut out 24, which lies between the two permitted depths.
    if (name == "BPP" && value != 16 && value != 32) {
      checked.error = "BPP must be 16 or 32";
      return checked;
    }
    checked.changes.push_back({name, name + std::string(static_cast<std::size_t>(key.tabs), '\t'),
                               formatValue(key.type, value)});
  }
  return checked;
}

bool readsBackAsSaved(const std::string& text, const std::vector<ValueChange>& changes) {
  const std::map<std::string, std::string> found = readKeySection(text);
  for (const ValueChange& change : changes) {
    const int index = keyIndex(change.key);
    auto it = found.find(change.key);
    if (index < 0 || it == found.end()) return false;
    const ValueType type = configKeys()[static_cast<std::size_t>(index)].type;
    // Both texts go through the same reader, so differences in spelling do not count; the
    // tolerance is a thousandth of the smallest step a volume is written with, 0.001.
    if (std::fabs(readValue(type, it->second) - readValue(type, change.value)) > 0.000001) return false;
  }
  return true;
}

}  // namespace varnok::gameconfig
