// Freedesktop desktop entries: the launcher's shortcuts on the desktop and in the menu, and
// its autostart entry.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace varnok::shell {

struct DesktopEntry {
  std::string name;
  std::vector<std::string> exec;  // the program followed by its arguments; at least the program
  std::string workingDir;         // "Path"; left out when empty
  std::string icon;               // left out when empty
  std::string comment;            // left out when empty
  std::string categories;         // such as "Game;"; left out when empty
  std::vector<std::pair<std::string, std::string>> extraKeys;  // written last, in this order
  bool quoteProgram = false;      // quote the program even when it has no reserved character
};

// One Exec argument: double-quoted when it holds a reserved character (or `forceQuotes`), with
// '"', '`', '$' and '\' escaped inside the quotes, and '%' doubled. Not yet string-escaped.
std::string quoteExecArgument(const std::string& argument, bool forceQuotes = false);

// The text of the entry file. Empty when a value is not valid UTF-8 or holds a control
// character (a line break would start a new key), or when the name or the program is empty.
std::string renderDesktopEntry(const DesktopEntry& entry);

// Writes a shortcut to `target` at `linkFile` (mode 0755, as desktops want for launchers they
// trust). Its name is the link file's name without ".desktop"; the working folder is the
// target's folder; description and icon only when non-empty. False when a value is refused or
// the file cannot be written; an existing file is then left as it was.
bool createShortcut(const std::string& target, const std::string& linkFile, const std::vector<std::string>& args,
                    const std::string& description, const std::string& icon);

// The program an entry file starts (the first word of its Exec, unquoted); empty when the file
// cannot be read or has no Exec.
std::string shortcutTarget(const std::string& linkFile);

}  // namespace varnok::shell
