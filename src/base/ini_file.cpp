#include "base/ini_file.h"

#include <string_view>

#include "base/ascii_case.h"
#include "base/files.h"
#include "base/utf8_text.h"

namespace varnok::base {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string trim(const std::string& s) {
  size_t begin = 0, end = s.size();
  while (begin < end && isBlank(s[begin])) ++begin;
  while (end > begin && isBlank(s[end - 1])) --end;
  return s.substr(begin, end - begin);
}

// A line break or NUL inside a written text would start a line of its own on the next read.
std::string singleLine(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c == '\n' || c == '\r' || c == '\0') c = ' ';
  return out;
}

}  // namespace

IniFile IniFile::parse(const std::string& input) {
  IniFile ini;
  // The mark, or several of them (an editor that added its own): kept, and the first line read
  // after them.
  static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  size_t start = 0;
  while (input.compare(start, kByteOrderMark.size(), kByteOrderMark) == 0) start += kByteOrderMark.size();
  ini.byteOrderMark_ = input.substr(0, start);
  const std::string text = input.substr(start);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    RawLine raw{text.substr(pos, end == std::string::npos ? std::string::npos : end - pos), end != std::string::npos};
    pos = end == std::string::npos ? text.size() : end + 1;

    std::string line = trim(raw.text);  // a CR before the line end is a blank
    if (!line.empty() && line[0] == '[') {
      size_t close = line.find(']');
      Section section;
      section.hasHeader = true;
      section.name = trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      section.header = std::move(raw);
      ini.sections_.push_back(std::move(section));
      continue;
    }
    Line entry;
    size_t eq = line.find('=');
    if (eq != std::string::npos && line[0] != ';' && line[0] != '#' && !trim(line.substr(0, eq)).empty()) {
      entry.isKey = true;
      entry.key = trim(line.substr(0, eq));
      entry.value = trim(line.substr(eq + 1));
    }
    entry.raw = std::move(raw);
    ini.sections_.back().lines.push_back(std::move(entry));
  }
  return ini;
}

IniFile IniFile::load(const std::string& path) {
  auto text = files::readFile(path);
  return text ? parse(*text) : IniFile{};
}

std::string IniFile::render() const {
  std::string out = byteOrderMark_;
  bool open = false;  // the last line written has no line end (yet)
  auto put = [&](const RawLine& line) {
    if (open) out += '\n';  // only the document's last line may go without one
    out += line.text;
    open = !line.newline;
    if (line.newline) out += '\n';
  };
  for (const Section& section : sections_) {
    if (section.hasHeader) put(section.header);
    for (const Line& line : section.lines) put(line.raw);
  }
  return out;
}

bool IniFile::save(const std::string& path, unsigned mode) const {
  return files::writeFileAtomic(path, render(), mode);
}

const IniFile::Section* IniFile::findSection(const std::string& name) const {
  // When a name occurs twice, the first section wins, so has, get and set never look into the
  // later one.
  for (const Section& section : sections_)
    if (section.hasHeader && equalsNoCase(section.name, name)) return &section;
  return nullptr;
}

IniFile::Section* IniFile::findSection(const std::string& name) {
  return const_cast<Section*>(static_cast<const IniFile*>(this)->findSection(name));
}

bool IniFile::has(const std::string& section, const std::string& key) const {
  if (const Section* s = findSection(section))
    for (const Line& line : s->lines)
      if (line.isKey && equalsNoCase(line.key, key)) return true;
  return false;
}

std::string IniFile::get(const std::string& section, const std::string& key, size_t maxLength) const {
  if (const Section* s = findSection(section))
    for (const Line& line : s->lines)
      if (line.isKey && equalsNoCase(line.key, key)) return cutToCharacters(line.value, maxLength);
  return {};
}

void IniFile::set(const std::string& sectionName, const std::string& keyName, const std::string& value) {
  std::string key = trim(singleLine(keyName));
  std::string text = trim(singleLine(value));
  Section* section = findSection(sectionName);
  if (!section) {
    Section added;
    added.hasHeader = true;
    added.name = trim(singleLine(sectionName));
    added.header.text = "[" + added.name + "]";
    sections_.push_back(std::move(added));
    section = &sections_.back();
  }
  size_t insertAt = 0;
  for (size_t i = 0; i < section->lines.size(); ++i) {
    Line& line = section->lines[i];
    if (!line.isKey) continue;
    if (equalsNoCase(line.key, key)) {
      if (line.value == text) return;  // the line stays byte for byte
      size_t crs = 0;
      while (crs < line.raw.text.size() && line.raw.text[line.raw.text.size() - 1 - crs] == '\r') ++crs;
      line.value = text;
      line.raw.text = line.key + "=" + text + std::string(crs, '\r');
      return;
    }
    insertAt = i + 1;  // after the last key, before comments that lead into the next section
  }
  Line line;
  line.isKey = true;
  line.key = key;
  line.value = text;
  line.raw.text = key + "=" + text;
  section->lines.insert(section->lines.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(line));
}

std::string IniFile::keptValue(const std::string& value, size_t maxLength) {
  return cutToCharacters(trim(singleLine(value)), maxLength);
}

void IniFile::remove(const std::string& sectionName, const std::string& key) {
  // Unlike the lookups, this goes through all sections of the name. Duplicate lines must go too,
  // or get would return the next one once the first is gone.
  for (Section& section : sections_) {
    if (!section.hasHeader || !equalsNoCase(section.name, sectionName)) continue;
    std::erase_if(section.lines, [&](const Line& line) { return line.isKey && equalsNoCase(line.key, key); });
  }
}

}  // namespace varnok::base
