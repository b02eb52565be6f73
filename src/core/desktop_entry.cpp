#include "core/desktop_entry.h"

#include <string_view>

#include "base/files.h"

namespace varnok::core {
namespace {

constexpr std::string_view kReservedInExec = " \t\n\"'\\><~|&;$*?#()`";
constexpr std::string_view kEscapedInQuotes = "\"`$\\";

// UTF-8 without control characters: anything else cannot stand on one line of the file.
bool isSafeValue(std::string_view value) {
  size_t i = 0;
  while (i < value.size()) {
    auto byte = static_cast<unsigned char>(value[i]);
    if (byte < 0x20 || byte == 0x7F) return false;
    if (byte < 0x80) {
      ++i;
      continue;
    }
    size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
    if (length == 0 || byte > 0xF4 || i + length > value.size()) return false;
    auto second = static_cast<unsigned char>(value[i + 1]);
    // Overlong forms, UTF-16 surrogates and code points above U+10FFFF.
    if ((byte == 0xE0 && second < 0xA0) || (byte == 0xED && second > 0x9F) || (byte == 0xF0 && second < 0x90) ||
        (byte == 0xF4 && second > 0x8F))
      return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(value[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// The string-value escape of the entry format; control characters never get here.
std::string escapeValue(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string unescapeValue(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (char c = value[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      default: out += c; break;
    }
  }
  return out;
}

// Action ids name a group ("[Desktop Action id]"): only letters, digits and '-' may stand there.
bool isActionId(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string nameOfLink(const std::string& linkFile) {
  auto cut = linkFile.find_last_of('/');
  std::string name = cut == std::string::npos ? linkFile : linkFile.substr(cut + 1);
  constexpr std::string_view kSuffix = ".desktop";
  if (name.size() > kSuffix.size() && name.ends_with(kSuffix)) name.resize(name.size() - kSuffix.size());
  return name;
}

}  // namespace

std::string quoteExecArgument(const std::string& argument, bool forceQuotes) {
  bool quote = forceQuotes || argument.empty() || argument.find_first_of(kReservedInExec) != std::string::npos;
  std::string out;
  if (quote) out += '"';
  for (char c : argument) {
    if (quote && kEscapedInQuotes.find(c) != std::string_view::npos) out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

std::string renderDesktopEntry(const DesktopEntry& entry) {
  if (entry.name.empty() || entry.exec.empty() || entry.exec.front().empty()) return {};
  std::vector<std::string_view> values = {entry.name, entry.workingDir, entry.icon, entry.comment, entry.categories};
  values.insert(values.end(), entry.exec.begin(), entry.exec.end());
  for (const auto& [key, value] : entry.extraKeys) {
    values.push_back(key);
    values.push_back(value);
  }
  for (const DesktopAction& action : entry.actions) {
    if (!isActionId(action.id) || action.name.empty() || action.exec.empty() || action.exec.front().empty()) return {};
    values.push_back(action.name);
    values.insert(values.end(), action.exec.begin(), action.exec.end());
  }
  for (std::string_view value : values) {
    if (!isSafeValue(value)) return {};
  }

  auto execOf = [&entry](const std::vector<std::string>& words) {
    std::string exec;
    for (size_t i = 0; i < words.size(); ++i) {
      if (i) exec += ' ';
      exec += quoteExecArgument(words[i], i == 0 && entry.quoteProgram);
    }
    return exec;
  };
  std::string text = "[Desktop Entry]\nVersion=1.0\nType=Application\n";
  auto line = [&text](std::string_view key, std::string_view value) {
    if (value.empty()) return;
    text.append(key).append("=").append(escapeValue(value)).append("\n");
  };
  line("Name", entry.name);
  line("Comment", entry.comment);
  line("Exec", execOf(entry.exec));
  line("Path", entry.workingDir);
  line("Icon", entry.icon);
  text += "Terminal=false\n";
  line("Categories", entry.categories);
  for (const auto& [key, value] : entry.extraKeys) line(key, value);
  std::string ids;
  for (const DesktopAction& action : entry.actions) ids += action.id + ";";
  line("Actions", ids);
  for (const DesktopAction& action : entry.actions) {
    text += "\n[Desktop Action " + action.id + "]\n";
    line("Name", action.name);
    line("Exec", execOf(action.exec));
  }
  return text;
}

bool createShortcut(const std::string& target, const std::string& linkFile, const std::vector<std::string>& args,
                    const std::string& description, const std::string& icon,
                    const std::vector<DesktopAction>& actions) {
  DesktopEntry entry;
  entry.name = nameOfLink(linkFile);
  entry.exec.push_back(target);
  entry.exec.insert(entry.exec.end(), args.begin(), args.end());
  if (target.find('/') != std::string::npos) entry.workingDir = base::files::parentOf(target);
  entry.icon = icon;
  entry.comment = description;
  entry.categories = "Game;";
  entry.actions = actions;
  std::string text = renderDesktopEntry(entry);
  return !text.empty() && base::files::writeFileAtomic(linkFile, text, 0755);
}

std::string shortcutTarget(const std::string& linkFile) {
  auto text = base::files::readFile(linkFile);
  if (!text) return {};
  bool inMainGroup = false;
  std::string exec;
  size_t pos = 0;
  while (pos < text->size()) {
    size_t end = text->find('\n', pos);
    if (end == std::string::npos) end = text->size();
    std::string_view line(text->data() + pos, end - pos);
    pos = end + 1;
    if (line.starts_with('[')) {
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inMainGroup || !line.starts_with("Exec")) continue;
    std::string_view rest = line.substr(4);
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    if (!rest.starts_with('=')) continue;
    rest.remove_prefix(1);
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    exec = unescapeValue(rest);
    break;
  }

  // "%%" stands for '%' before the words are split; then the first word, quoted or bare.
  std::string plain;
  for (size_t i = 0; i < exec.size(); ++i) {
    plain += exec[i];
    if (exec[i] == '%' && i + 1 < exec.size() && exec[i + 1] == '%') ++i;
  }
  std::string program;
  if (plain.starts_with('"')) {
    for (size_t i = 1; i < plain.size() && plain[i] != '"'; ++i) {
      if (plain[i] == '\\' && i + 1 < plain.size() && kEscapedInQuotes.find(plain[i + 1]) != std::string_view::npos) ++i;
      program += plain[i];
    }
  } else {
    program = plain.substr(0, plain.find_first_of(" \t"));
  }
  return program;
}

}  // namespace varnok::core
