// The game's settings file ("UserData/kaldor.cfg") read, changed and written back as the game
// settings editor does: the values read from any text, a few valid changes made in the text,
// the new text proved to read back, swapped in with a backup and read from the disk again. The
// changed keys read as saved, every other key as before, and every byte the change did not
// replace is where it was.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/ascii_case.h"
#include "base/files.h"
#include "fuzz_check.h"
#include "gameconfig/config_file.h"
#include "gameconfig/config_read.h"
#include "gameconfig/config_values.h"
#include "gameconfig/config_write.h"
#include "gameconfig/gameconfig_module.h"
#include "support/temp_dir.h"

namespace {

using namespace varnok::gameconfig;

// A value the page could send for the key: within its range, whole unless a volume, BPP 16 or 32.
double validValue(const ConfigKey& key, std::uint8_t pick) {
  if (std::strcmp(key.name, "BPP") == 0) return pick & 1 ? 32 : 16;
  if (key.type == ValueType::Volume) return pick / 255.0;
  const double span = key.max - key.min;
  return key.min + std::floor(span * pick / 255.0);
}

bool sameReading(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

const ValueChange* changeOf(const std::vector<ValueChange>& changes, const std::string& key) {
  for (const ValueChange& change : changes)
    if (varnok::base::equalsNoCase(change.key, key)) return &change;
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // How many changes (0 to 3), a key and a value for each, then the file's text.
  varnok::fuzz::Input input(data, size);
  const int count = input.byte() % 4;
  nlohmann::json page = nlohmann::json::object();
  for (int i = 0; i < count; ++i) {
    const ConfigKey& key = configKeys()[input.byte() % kKeyCount];
    page[key.name] = valueJson(key.type, validValue(key, input.byte()));
  }
  const std::string text = input.rest();

  const ConfigValues before = valuesFromText(text);
  const nlohmann::json shown = valuesJson(before);
  FUZZ_CHECK(shown.size() == kKeyCount);
  for (const auto& [name, value] : shown.items()) FUZZ_CHECK(value.is_number());

  const CheckedValues checked = checkValues(page);
  FUZZ_CHECK(checked.error.empty() && checked.changes.size() == page.size());
  const std::string written = composeConfig(text, checked.changes);
  FUZZ_CHECK(readsBackAsSaved(written, checked.changes));

  // The changed keys read as their new values, the others as before.
  const ConfigValues after = valuesFromText(written);
  for (std::size_t i = 0; i < kKeyCount; ++i) {
    const ConfigKey& key = configKeys()[i];
    const ValueChange* change = changeOf(checked.changes, key.name);
    FUZZ_CHECK(sameReading(after[i], change ? readValue(key.type, change->value) : before[i]));
  }

  // Line by line: a changed key's line differs only in its value, new lines come after the
  // key section, every other byte is as it was. (Lines are compared with their endings: a "\r"
  // that ended the file stays before the line break a new line brings.)
  const std::vector<ConfigLine> oldLines = splitLines(text);
  std::vector<std::string> newLines;
  for (const ConfigLine& line : splitLines(written)) newLines.push_back(line.text + line.ending);
  const std::size_t section = keySectionLength(oldLines);
  std::size_t added = 0;
  for (const ValueChange& change : checked.changes) {
    bool found = false;
    for (std::size_t i = 0; i < section && !found; ++i)
      found = varnok::base::equalsNoCase(parseKeyLine(oldLines[i].text).key, change.key);
    added += !found;
  }
  FUZZ_CHECK(newLines.size() == oldLines.size() + added);
  const std::string ending =
      text.find("\r\n") == std::string::npos && text.find('\n') != std::string::npos ? "\n" : "\r\n";
  for (std::size_t i = 0; i < oldLines.size(); ++i) {
    const ConfigLine& was = oldLines[i];
    const bool endingGiven = added > 0 && i + 1 == section && was.ending.empty();
    const std::string wasEnding = endingGiven ? ending : was.ending;
    const KeyLine key = i < section ? parseKeyLine(was.text) : KeyLine{};
    const ValueChange* change = i < section ? changeOf(checked.changes, key.key) : nullptr;
    std::string expected = was.text;
    if (change && key.valueStart)
      expected = was.text.substr(0, *key.valueStart) + change->value + was.text.substr(key.valueEnd);
    else if (change)  // after a key alone: the value, then what the line holds from a NUL on
      expected = was.text.substr(0, key.keyEnd) + "\t" + change->value +
                 was.text.substr(std::min(was.text.find('\0'), was.text.size()));
    FUZZ_CHECK(newLines[i < section ? i : i + added] == expected + wasEnding);
  }
  for (std::size_t i = section; i < section + added; ++i) {
    const ValueChange* change = changeOf(checked.changes, parseKeyLine(newLines[i]).key);
    FUZZ_CHECK(change && newLines[i] == change->appendPrefix + change->value + ending);
  }

  // Swapped in with the old file kept as the backup, and read from the disk as written.
  varnok::test::TempDir game;
  const std::string path = game.path() + kConfigFile;
  FUZZ_CHECK(varnok::base::files::writeFileAtomic(path, text, 0644));
  FUZZ_CHECK(writeConfigAtomic(path, written).outcome == WriteOutcome::Written);
  const ConfigRead read = readConfigFile(path);
  FUZZ_CHECK(read.exists && read.error == 0 && read.text == written);
  FUZZ_CHECK(varnok::base::files::readFile(path + ".bak") == text);
  return 0;
}
