#include "patcher/replace_file.h"

#include <cerrno>

namespace varnok::patcher {

std::string setAsideName(const std::string& target, int index) {
  return index == 0 ? target + ".old" : target + ".old" + std::to_string(index);
}

bool replaceFile(int folder, const std::string& newName, const std::string& target, int& error,
                 const FileOps& ops) {
  for (int i = 0; i < kSetAsideNames; ++i) ops.remove(folder, setAsideName(target, i));

  error = ops.rename(folder, newName, target);
  if (error == 0) return true;

  for (int i = 0; i < kSetAsideNames; ++i) {
    std::string aside = setAsideName(target, i);
    int asideError = ops.renameNoReplace(folder, target, aside);
    if (asideError == EEXIST) {
      error = asideError;  // held by a program that still runs: try the next name
      continue;
    }
    if (asideError != 0) {
      error = asideError;
      break;
    }
    int moveError = ops.rename(folder, newName, target);
    if (moveError != 0) {
      error = moveError;
      ops.rename(folder, aside, target);
      break;
    }
    ops.remove(folder, aside);  // stays while a running program holds it; the next replace removes it
    error = 0;
    return true;
  }
  ops.remove(folder, newName);
  return false;
}

}  // namespace varnok::patcher
