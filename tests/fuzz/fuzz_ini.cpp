// INI text as the launcher keeps its settings and install records: parsed, read, changed and
// rendered again. What a rewrite does not set or remove reads back as it did, and what it sets
// reads back as set.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/ascii_case.h"
#include "base/ini_file.h"
#include "base/utf8_text.h"
#include "fuzz_check.h"

namespace {

using varnok::base::IniFile;

std::string trimBlanks(const std::string& s) {
  std::size_t begin = s.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  return s.substr(begin, s.find_last_not_of(" \t\r") - begin + 1);
}

// Section and key names that may stand in the text: every "[name" and every "name=" seen,
// loosely, and a few the launcher uses. Reads of them are compared before and after a rewrite.
std::vector<std::pair<std::string, std::string>> probes(const std::string& text) {
  std::vector<std::string> sections = {"", "launcher", "session"}, keys = {"language", "token"};
  std::size_t pos = 0;
  while (pos < text.size() && sections.size() + keys.size() < 24) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = trimBlanks(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty()) continue;
    if (line[0] == '[') {
      sections.push_back(trimBlanks(line.substr(1, line.find(']') == std::string::npos ? std::string::npos
                                                                                     : line.find(']') - 1)));
    } else if (std::size_t eq = line.find('='); eq != std::string::npos) {
      keys.push_back(trimBlanks(line.substr(0, eq)));
    }
  }
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& s : sections)
    for (const std::string& k : keys) out.emplace_back(s, k);
  return out;
}

struct Reading {
  bool has;
  std::string value;
  bool operator==(const Reading&) const = default;
};

Reading readOf(const IniFile& ini, const std::pair<std::string, std::string>& probe) {
  return {ini.has(probe.first, probe.second), ini.get(probe.first, probe.second, IniFile::kMaxLongValueLength)};
}

bool sameProbe(const std::pair<std::string, std::string>& a, const std::pair<std::string, std::string>& b) {
  return varnok::base::equalsNoCase(a.first, b.first) && varnok::base::equalsNoCase(a.second, b.second);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A byte that picks the key to change (and, with its top bit, removes it), the value to set,
  // then the document.
  varnok::fuzz::Input input(data, size);
  const std::uint8_t choice = input.byte();
  const std::string value = input.field();
  const std::string text = input.rest();

  const IniFile ini = IniFile::parse(text);
  auto names = probes(text);
  for (const auto& probe : probes(ini.render())) names.push_back(probe);
  std::vector<Reading> before;
  for (const auto& probe : names) {
    before.push_back(readOf(ini, probe));
    // A cut read is a prefix of the whole value and never splits a character.
    const std::string cut = ini.get(probe.first, probe.second, choice % 8);
    FUZZ_CHECK(before.back().value.rfind(cut, 0) == 0);
    FUZZ_CHECK(varnok::base::cutToCharacters(cut, choice % 8) == cut);
  }

  // Rendered and read again, every reading stays.
  const IniFile again = IniFile::parse(ini.render());
  for (std::size_t i = 0; i < names.size(); ++i) FUZZ_CHECK(readOf(again, names[i]) == before[i]);

  // One key set, or removed: only that key reads otherwise, before and after a rewrite. The
  // launcher's own names are words: a name from the text that no key line could hold (empty, with
  // a line break, NUL or "=", or starting like a comment or a header) is not changed.
  const auto& target = names[choice % names.size()];
  if (target.second.empty() || std::string("#;[").find(target.second[0]) != std::string::npos ||
      target.second.find('=') != std::string::npos ||
      (target.first + target.second).find_first_of(std::string("\r\n\0]", 4)) != std::string::npos)
    return 0;
  IniFile changed = IniFile::parse(text);
  const bool removing = choice & 0x80;
  if (removing)
    changed.remove(target.first, target.second);
  else
    changed.set(target.first, target.second, value);
  const IniFile reread = IniFile::parse(changed.render());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const Reading now = readOf(changed, names[i]);
    FUZZ_CHECK(readOf(reread, names[i]) == now);
    if (!sameProbe(names[i], target)) {
      FUZZ_CHECK(now == before[i]);
    } else if (removing) {
      FUZZ_CHECK(!now.has);
    } else {
      FUZZ_CHECK(now.has);
      FUZZ_CHECK(now.value == IniFile::keptValue(value, IniFile::kMaxLongValueLength));
    }
  }
  return 0;
}
