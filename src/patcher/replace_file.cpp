#include "patcher/replace_file.h"

#include <cerrno>

namespace varnok::patcher {

std::string setAsideName(const std::string& target, int index) {
  return index == 0 ? target + ".old" : target + ".old" + std::to_string(index);
}

bool replaceFile(const std::string& newPath, const std::string& target, int& error, const FileOps& ops) {
  for (int i = 0; i < kSetAsideNames; ++i) ops.remove(setAsideName(target, i));

  error = ops.rename(newPath, target);
  if (error == 0) return true;

  for (int i = 0; i < kSetAsideNames; ++i) {
    std::string aside = setAsideName(target, i);
    int asideError = ops.renameNoReplace(target, aside);
    if (asideError == EEXIST) {
      error = asideError;  // held by a program that still runs: try the next name
      continue;
    }
    if (asideError != 0) {
      error = asideError;
      break;
    }
    int moveError = ops.rename(newPath, target);
    if (moveError != 0) {
      error = moveError;
      ops.rename(aside, target);
      break;
    }
    ops.remove(aside);  // stays while a running program holds it; the next replace removes it
    error = 0;
    return true;
  }
  ops.remove(newPath);
  return false;
}

}  // namespace varnok::patcher
