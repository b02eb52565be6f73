// Freedesktop desktop entries: the launcher's shortcuts on the desktop and in the menu, and
// its autostart entry.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace varnok::core {

// An extra way to start the program that menus offer beside the entry ("Uninstall Varnok").
struct DesktopAction {
  std::string id;                 // letters, digits and '-' only: it names a group of the file
  std::string name;
  std::vector<std::string> exec;  // as DesktopEntry::exec
};

struct DesktopEntry {
  std::string name;
  std::vector<std::string> exec;  // the program followed by its arguments; at least the program
  std::string workingDir;         // "Path"; left out when empty
  std::string icon;               // left out when empty
  std::string comment;            // left out when empty
  std::string categories;         // such as "Game;"; left out when empty
  std::vector<std::pair<std::string, std::string>> extraKeys;  // written last, in this order
  std::vector<DesktopAction> actions;  // listed in "Actions", each in a group of its own
  bool quoteProgram = false;      // quote the program (of the actions too) even without a reserved character
};

// One Exec argument: double-quoted when it holds a reserved character (or `forceQuotes`), with
// '"', '`', '$' and '\' escaped inside the quotes, and '%' doubled. Not yet string-escaped.
std::string quoteExecArgument(const std::string& argument, bool forceQuotes = false);

// The text of the entry file. Empty when a value is not valid UTF-8 or holds a control
// character (a line break would start a new key), when the name or the program of the entry or
// of an action is empty, or when an action's id is not a valid group name.
std::string renderDesktopEntry(const DesktopEntry& entry);

// Writes a shortcut to `target` at `linkFile` (mode 0755, as desktops want for launchers they
// trust). Its name is the link file's name without ".desktop"; the working folder is the
// target's folder; description and icon only when non-empty; `actions` as given. False when a
// value is refused or the file cannot be written; an existing file is then left as it was.
bool createShortcut(const std::string& target, const std::string& linkFile, const std::vector<std::string>& args,
                    const std::string& description, const std::string& icon,
                    const std::vector<DesktopAction>& actions = {});

// The program an entry file starts (the first word of its Exec, unquoted); empty when the file
// cannot be read or has no Exec.
std::string shortcutTarget(const std::string& linkFile);

}  // namespace varnok::core
