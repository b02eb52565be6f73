// The set-aside names (".old", ".old1" ... ".old19") that exist, listed once per folder and pass.
// Every replace first removes all twenty names of its file, and they are nearly always absent:
// with the listing, the removes that would fail are not made at all.
#pragma once

#include <set>
#include <string>

namespace varnok::patcher {

class SetAsideIndex {
 public:
  bool mayExist(const std::string& path);
  void created(const std::string& path) { present_.insert(path); }
  void removed(const std::string& path) { present_.erase(path); }

  static bool isSetAsideName(const std::string& path);

 private:
  void list(const std::string& folder);

  std::set<std::string> listed_;
  std::set<std::string> present_;
};

}  // namespace varnok::patcher
