// An INI document kept in memory: "[section]" headers and "key=value" lines.
// Sections and keys match without regard to ASCII case; values are trimmed of blanks. Sections,
// keys, comments and blank lines that the launcher does not know are kept in their order and
// spelling, so a rewrite changes only what was set or removed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace varnok::base {

class IniFile {
 public:
  // The longest value read back, in characters: what fits a buffer of 1,024 (or 4,096) with its
  // terminator.
  static constexpr size_t kMaxValueLength = 1023;
  static constexpr size_t kMaxLongValueLength = 4095;

  static IniFile parse(const std::string& text);
  // A missing or unreadable file gives an empty document.
  static IniFile load(const std::string& path);

  std::string render() const;
  // Writes the whole document atomically (temporary file, fsync, rename), so a crash leaves
  // either the old or the new file.
  bool save(const std::string& path, unsigned mode = 0600) const;

  bool has(const std::string& section, const std::string& key) const;
  // The value cut to `maxLength` characters (never inside a UTF-8 sequence); "" when missing.
  std::string get(const std::string& section, const std::string& key,
                  size_t maxLength = kMaxValueLength) const;
  // Changes the first line of the key, or adds the key at the end of its section (adding the
  // section at the end of the document). Line breaks in the value become blanks: a value can
  // never add lines of its own.
  void set(const std::string& section, const std::string& key, const std::string& value);
  // Removes every line of the key; a missing key is no error.
  void remove(const std::string& section, const std::string& key);
  // What get() gives back of a value once it was set: line breaks and NUL as blanks, the blanks
  // at its ends trimmed, cut to `maxLength` characters. What remembers a text across a restart
  // compares with this form.
  static std::string keptValue(const std::string& value, size_t maxLength = kMaxValueLength);

 private:
  struct Line {
    bool isKey = false;
    std::string key;    // original spelling
    std::string value;  // trimmed
    std::string raw;    // comments, blank lines and other text that is not a key
  };
  struct Section {
    bool hasHeader = false;  // false only for the lines before the first header
    std::string name;
    std::vector<Line> lines;
  };

  const Section* findSection(const std::string& name) const;
  Section* findSection(const std::string& name);

  std::vector<Section> sections_{Section{}};
};

}  // namespace varnok::base
