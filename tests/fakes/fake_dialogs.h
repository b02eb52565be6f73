// Message boxes that record what they showed and answer Yes or No as the test set.
#pragma once

#include <string>
#include <vector>

#include "platform/dialogs.h"

namespace varnok::test {

class FakeDialogs : public platform::Dialogs {
 public:
  struct Box {
    std::string text;
    Icon icon;
    bool question;
  };

  bool available() const override { return canShow; }
  void message(const std::string& text, Icon icon) override { boxes.push_back({text, icon, false}); }
  bool askYesNo(const std::string& text, Icon icon = Icon::Question) override {
    boxes.push_back({text, icon, true});
    return answerYes;
  }
  // Answers from `answers` in order, then Cancel.
  Answer askYesNoCancel(const std::string& text) override {
    boxes.push_back({text, Icon::Question, true});
    if (answers.empty()) return Answer::Cancel;
    Answer a = answers.front();
    answers.erase(answers.begin());
    return a;
  }

  bool canShow = true;
  bool answerYes = true;
  std::vector<Answer> answers;
  std::vector<Box> boxes;
};

}  // namespace varnok::test
