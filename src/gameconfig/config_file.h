// The text of "UserData/kaldor.cfg" as lines that keep every byte and their own endings. The key
// section runs from the top to the first blank line; only its lines are read or changed, and a
// change touches nothing but the value it replaces, so every other byte is written back as it
// was.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnok::gameconfig {

struct ConfigLine {
  std::string text;    // without its ending, NUL bytes and all
  std::string ending;  // "\r\n", "\n", or empty for a last line without one
};

// Lines split at "\n". An empty text has none.
std::vector<ConfigLine> splitLines(const std::string& text);
// The lines joined with their endings again.
std::string joinLines(const std::vector<ConfigLine>& lines);

// A key-section line: where its key and its value lie in the line's text.
struct KeyLine {
  std::string key;  // upper-cased
  std::size_t keyEnd = 0;
  std::optional<std::size_t> valueStart;  // none when the key stands alone
  std::size_t valueEnd = 0;
};

// The key line a line of the key section reads as (it is read only up to its first NUL).
KeyLine parseKeyLine(std::string_view text);
// The number of lines at the top that make up the key section.
std::size_t keySectionLength(const std::vector<ConfigLine>& lines);

// The key section's values by upper-cased key; the last occurrence of a key wins, and a key
// without a value reads as an empty text.
std::map<std::string, std::string> readKeySection(const std::string& text);

// One value to write: the key as the table spells it, its line prefix (key and tabs) for a key
// the file lacks, and the value text.
struct ValueChange {
  std::string key;
  std::string appendPrefix;
  std::string value;
};

// The text with the changes made, in their order. Every key-section line of a changed key gets
// the new value in place of its old one (or after a tab following the key when it had none, with
// whatever the line holds from a NUL on kept after it); a key no line has is
// added after the last key-section line (at the top when there is none), ending with the file's
// own line ending ("\r\n" when it has none).
std::string composeConfig(const std::string& current, const std::vector<ValueChange>& changes);

}  // namespace varnok::gameconfig
