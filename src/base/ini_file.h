// An INI document kept in memory: "[section]" headers and "key=value" lines.
// Sections and keys match without regard to ASCII case; values are trimmed of blanks. Every line
// keeps its own bytes (a CR before its line end, the missing line end of a last line), and so do
// the byte-order marks at the start, one or more: a rewrite changes only the lines whose value
// was set to another one, or that were added or removed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace varnok::base {

class IniFile {
 public:
  // The longest value read back, in characters: what fits a buffer of 1,024 (or 4,096) with its
  // terminator; kWholeValue reads it whole.
  static constexpr size_t kMaxValueLength = 1023;
  static constexpr size_t kMaxLongValueLength = 4095;
  static constexpr size_t kWholeValue = static_cast<size_t>(-1);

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
  // Changes the first line of the key (rewritten as key=value, keeping its CR before the line
  // end; a line that already holds the value stays as it is), or adds the key at the end of its
  // section (adding the section at the end of the document). Line breaks in the value become
  // blanks: a value can never add lines of its own.
  void set(const std::string& section, const std::string& key, const std::string& value);
  // Removes every line of the key; a missing key is no error.
  void remove(const std::string& section, const std::string& key);
  // What get() gives back of a value once it was set: line breaks and NUL as blanks, the blanks
  // at its ends trimmed, cut to `maxLength` characters. What remembers a text across a restart
  // compares with this form.
  static std::string keptValue(const std::string& value, size_t maxLength = kMaxValueLength);

 private:
  // One line as read: its bytes without the "\n" (CRs and all), written back unchanged.
  struct RawLine {
    std::string text;
    bool newline = true;  // false only for a last line without a line end
  };
  struct Line {
    bool isKey = false;
    std::string key;    // original spelling
    std::string value;  // trimmed
    RawLine raw;
  };
  struct Section {
    bool hasHeader = false;  // false only for the lines before the first header
    std::string name;
    RawLine header;
    std::vector<Line> lines;
  };

  const Section* findSection(const std::string& name) const;
  Section* findSection(const std::string& name);

  std::string byteOrderMark_;  // the leading marks, as many as the file had
  std::vector<Section> sections_{Section{}};
};

}  // namespace varnok::base
