#include "gameconfig/config_file.h"

#include <algorithm>

#include "base/ascii_case.h"

namespace varnok::gameconfig {

namespace {

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Offsets found in the shortened view are equally valid in the full line, since the cut is at the
// end.
std::string_view cutAtNul(std::string_view text) {
  const std::size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

// A line whose first NUL follows nothing but whitespace counts as blank too, and so ends the key
// section.
bool isBlank(std::string_view text) {
  for (char c : cutAtNul(text))
    if (!isSpace(c)) return false;
  return true;
}

// One "\r\n" anywhere decides for a text of mixed endings.
std::string chooseEnding(const std::string& text) {
  if (text.find("\r\n") != std::string::npos) return "\r\n";
  if (text.find('\n') != std::string::npos) return "\n";
  return "\r\n";
}

}  // namespace

std::vector<ConfigLine> splitLines(const std::string& text) {
  std::vector<ConfigLine> lines;
  std::size_t pos = 0;
  // A final newline yields no extra empty line: "a\r\nb\n" gives "a" with "\r\n" and "b" with
  // "\n".
  while (pos < text.size()) {
    const std::size_t newline = text.find('\n', pos);
    if (newline == std::string::npos) {
      lines.push_back({text.substr(pos), ""});
      break;
    }
    // The position test keeps the look-back inside the current line when that line is empty.
    const bool crlf = newline > pos && text[newline - 1] == '\r';
    const std::size_t end = crlf ? newline - 1 : newline;
    lines.push_back({text.substr(pos, end - pos), crlf ? "\r\n" : "\n"});
    pos = newline + 1;
  }
  return lines;
}

std::string joinLines(const std::vector<ConfigLine>& lines) {
  std::string out;
  for (const ConfigLine& line : lines) out += line.text + line.ending;
  return out;
}

// "width\t\t1024 x" gives key WIDTH, keyEnd 5, valueStart 7 and valueEnd 11; the value is a single
// word, so "x" is left out.
KeyLine parseKeyLine(std::string_view text) {
  const std::string_view read = cutAtNul(text);
  KeyLine line;
  std::size_t i = 0;
  while (i < read.size() && isSpace(read[i])) ++i;
  const std::size_t keyStart = i;
  while (i < read.size() && !isSpace(read[i])) ++i;
  line.key = base::upperAscii(read.substr(keyStart, i - keyStart));
  line.keyEnd = i;
  while (i < read.size() && isSpace(read[i])) ++i;
  if (i < read.size()) {
    line.valueStart = i;
    while (i < read.size() && !isSpace(read[i])) ++i;
    line.valueEnd = i;
  }
  return line;
}

std::size_t keySectionLength(const std::vector<ConfigLine>& lines) {
  std::size_t count = 0;
  while (count < lines.size() && !isBlank(lines[count].text)) ++count;
  return count;
}

std::map<std::string, std::string> readKeySection(const std::string& text) {
  const std::vector<ConfigLine> lines = splitLines(text);
  const std::size_t section = keySectionLength(lines);
  std::map<std::string, std::string> values;
  for (std::size_t i = 0; i < section; ++i) {
    const KeyLine line = parseKeyLine(lines[i].text);
    values[line.key] =
        line.valueStart ? lines[i].text.substr(*line.valueStart, line.valueEnd - *line.valueStart) : std::string();
  }
  return values;
}

std::string composeConfig(const std::string& current, const std::vector<ValueChange>& changes) {
  const std::string ending = chooseEnding(current);
  std::vector<ConfigLine> lines = splitLines(current);
  const std::size_t section = keySectionLength(lines);
  std::vector<ConfigLine> added;
  for (const ValueChange& change : changes) {
    bool found = false;
    for (std::size_t i = 0; i < section; ++i) {
      const KeyLine key = parseKeyLine(lines[i].text);
      if (!base::equalsNoCase(key.key, change.key)) continue;
      found = true;
      std::string& text = lines[i].text;
      if (key.valueStart)
        text = text.substr(0, *key.valueStart) + change.value + text.substr(key.valueEnd);
      else  // what the line holds from a NUL on was never read, and stays
        text = text.substr(0, key.keyEnd) + "\t" + change.value + text.substr(std::min(text.find('\0'), text.size()));
    }
    if (!found) added.push_back({change.appendPrefix + change.value, ending});
  }
  if (!added.empty()) {
    if (section > 0 && lines[section - 1].ending.empty()) lines[section - 1].ending = ending;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(section), added.begin(), added.end());
  }
  return joinLines(lines);
}

}  // namespace varnok::gameconfig
