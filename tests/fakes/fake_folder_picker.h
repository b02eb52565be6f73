// A folder chooser that answers at once with what the test set, and records its titles.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/folder_picker.h"

namespace varnok::test {

class FakeFolderPicker : public platform::FolderPicker {
 public:
  void chooseFolder(const std::string& title, const std::string& startFolder,
                    std::function<void(std::optional<std::string>)> done) override {
    titles.push_back(title);
    startFolders.push_back(startFolder);
    if (holdAnswer) {
      pending = std::move(done);
      return;
    }
    done(answer);
  }

  std::optional<std::string> answer;  // nullopt: the player cancels
  bool holdAnswer = false;            // keep `done` in `pending` instead of answering
  std::function<void(std::optional<std::string>)> pending;
  std::vector<std::string> titles;
  std::vector<std::string> startFolders;
};

}  // namespace varnok::test
