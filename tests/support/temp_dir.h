// A fresh temporary folder for one test, removed with everything in it at the end.
#pragma once

#include <string>

namespace varnok::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string at(const std::string& relative) const;
  // Writes a file (creating folders) and returns its full path.
  std::string write(const std::string& relative, const std::string& bytes) const;

 private:
  std::string path_;
};

}  // namespace varnok::test
