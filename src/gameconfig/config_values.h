// The 17 settings as values: read from the file's text, the defaults for a file that does not
// exist yet (the desktop's size and rate, in a window), the page's view of them, and the checks
// and formatting of the values the page sends back.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gameconfig/config_file.h"
#include "gameconfig/config_keys.h"
#include "platform/display_modes.h"

namespace varnok::gameconfig {

// One reading per key, in the table's order.
using ConfigValues = std::array<double, kKeyCount>;

// The file's values by the table: a key the key section lacks takes the table's default.
ConfigValues valuesFromText(const std::string& text);
// The table's defaults with the desktop's size and rate when the desktop is a size the game
// takes (a rate above 1000 Hz becomes 0), and always in a window.
ConfigValues desktopDefaults(const platform::DisplayMode& desktop);

// As the page gets them: volume rounded to three decimals (0 when not finite), the others as
// integers.
nlohmann::json valuesJson(const ConfigValues& values);
// The page's form of one value of the table's type (as valuesJson gives it).
nlohmann::json valueJson(ValueType type, double value);

// Checks the page's values (key → number) against the table. The changes in table order, or
// the message that names the first fault ("unknown key width", "GAMMA is not a number",
// "WIDTH is out of range", "WIDTH is not a whole number", "BPP must be 16 or 32").
struct CheckedValues {
  std::vector<ValueChange> changes;
  std::string error;  // empty when every value is good
};
CheckedValues checkValues(const nlohmann::json& values);

// The text a value is written as: a volume with three decimals ("0.400"), the others as whole
// numbers.
std::string formatValue(ValueType type, double value);

// Each change is found in the text's key section and reads, by its type, as its own value text
// reads (within 0.000001).
bool readsBackAsSaved(const std::string& text, const std::vector<ValueChange>& changes);

}  // namespace varnok::gameconfig
