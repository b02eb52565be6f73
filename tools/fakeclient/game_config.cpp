/*
 * Rewrites the key section of a settings text in the game's order and layout. rewriteGameConfig
 * goes through the lines up to the first blank one and puts each into a known key's slot or the
 * list of unknown lines. It then joins the known keys in table order, the unknown lines and the
 * rest of the text. It works on strings alone and touches no file.
 */
#include "game_config.h"

#include <array>
#include <optional>
#include <vector>

namespace fakeclient {
namespace {

struct KnownKey {
  const char* name;
  int tabs;  // tabs between the key and its value
};

// The keys the game knows, in the order it writes them.
constexpr std::array<KnownKey, 17> kKnownKeys{{
    {"WIDTH", 6},           {"HEIGHT", 6},          {"BPP", 6},
    {"FREQUENCY", 5},       {"SOFTWARE_CURSOR", 3}, {"MUSIC_VOLUME", 4},
    {"VOICE_VOLUME", 4},    {"GAMMA", 6},           {"FOG_MODE_ON", 3},
    {"WINDOWED", 4},        {"EFFECT_LEVEL", 4},    {"DROP_ITEM_LEVEL", 3},
    {"PET_STATUS", 5},      {"NPC_NAME_STATUS", 3}, {"USE_DEFAULT_IME", 3},
    {"SHADOW_TARGET_LEVEL", 2}, {"SHADOW_QUALITY_LEVEL", 2},
}};

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool isBlank(const std::string& line) {
  for (char c : line)
    if (!isSpace(c)) return false;
  return true;
}

// Next run of non-whitespace characters from `pos`; `pos` moves past it.
std::string nextWord(const std::string& line, std::size_t& pos) {
  while (pos < line.size() && isSpace(line[pos])) ++pos;
  std::size_t start = pos;
  while (pos < line.size() && !isSpace(line[pos])) ++pos;
  return line.substr(start, pos - start);
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

std::string rewriteGameConfig(const std::string& text) {
  // A single CR LF anywhere, even below the key section, selects CR LF for all rewritten lines; so
  // does a text without a line break.
  const char* ending = text.find("\r\n") != std::string::npos ? "\r\n"
                       : text.find('\n') != std::string::npos ? "\n"
                                                              : "\r\n";
  // An unset slot is a key the text lacks, which is left out; an empty string is a key without a
  // value, written without tabs.
  std::array<std::optional<std::string>, kKnownKeys.size()> values;
  std::vector<std::string> unknownLines;

  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t newline = text.find('\n', pos);
    std::size_t end = newline == std::string::npos ? text.size() : newline;
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (auto nul = line.find('\0'); nul != std::string::npos) line.resize(nul);
    // Leaving before `pos` moves on keeps the blank line itself as the start of the untouched
    // rest.
    if (isBlank(line)) break;  // the rest of the file is not the game's to touch
    pos = newline == std::string::npos ? text.size() : newline + 1;

    std::size_t cursor = 0;
    // Keys match in either case and only the second word counts: "width 1024 x" comes out as
    // WIDTH, six tabs and 1024.
    std::string key = upper(nextWord(line, cursor));
    std::string value = nextWord(line, cursor);
    bool known = false;
    for (std::size_t i = 0; i < kKnownKeys.size(); ++i) {
      if (key == kKnownKeys[i].name) {
        values[i] = value;  // the last occurrence wins
        known = true;
        break;
      }
    }
    if (!known) unknownLines.push_back(line);
  }

  std::string out;
  for (std::size_t i = 0; i < kKnownKeys.size(); ++i) {
    if (!values[i]) continue;
    out += kKnownKeys[i].name;
    if (!values[i]->empty()) out += std::string(static_cast<std::size_t>(kKnownKeys[i].tabs), '\t') + *values[i];
    out += ending;
  }
  for (const auto& line : unknownLines) out += line + ending;
  // Without a blank line `pos` is at the end of the text and this adds nothing.
  out.append(text, pos, std::string::npos);
  return out;
}

}  // namespace fakeclient
