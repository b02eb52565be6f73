// A Desktop that records what it is asked to open and start.
#pragma once

#include <string>
#include <vector>

#include "platform/desktop.h"

namespace varnok::test {

// Opening, spawning and trusting are logged before the preset result is returned, so a test sees
// refused requests too: with openResult false, openUri() still adds to openedUris. spawn() returns
// the same spawnResult for each call until the test changes it.
class FakeDesktop : public platform::Desktop {
 public:
  struct Spawn {
    std::string executable;
    std::vector<std::string> args;
    std::string workingDir;
  };

  bool openUri(const std::string& uri) override {
    openedUris.push_back(uri);
    return openResult;
  }
  long spawn(const std::string& executable, const std::vector<std::string>& args,
             const std::string& workingDir) override {
    spawns.push_back({executable, args, workingDir});
    return spawnResult;
  }
  void refreshEntries(const std::vector<std::string>& paths) override { refreshed.push_back(paths); }
  bool markTrusted(const std::string& entryFile) override {
    trusted.push_back(entryFile);
    return trustResult;
  }
  std::string appIconPng() override { return iconPng; }

  bool openResult = true;
  long spawnResult = 4242;
  std::vector<std::string> openedUris;
  std::vector<Spawn> spawns;
  std::vector<std::vector<std::string>> refreshed;
  bool trustResult = true;
  std::vector<std::string> trusted;
  // The explicit length 8 covers exactly the signature bytes; the text after them is no image
  // data, so only a signature check succeeds.
  std::string iconPng = std::string("\x89PNG\r\n\x1a\n", 8) + "icon";
};

}  // namespace varnok::test
