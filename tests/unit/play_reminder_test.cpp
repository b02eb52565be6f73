// The play reminder file the game client leaves in the game folder.
#include "shell/play_reminder.h"

#include <gtest/gtest.h>

#include <string>

#include "base/files.h"
#include "support/temp_dir.h"

namespace varnok::shell {
namespace {

using test::TempDir;
using Outcome = PlayReminderOutcome;

// The current time is an argument of the check, so a fixed value makes every boundary below exact.
constexpr std::int64_t kNow = 1'700'000'000;

std::string reminderFile(const TempDir& game) { return game.at("UserData/play_reminder.cfg"); }

TEST(PlayReminder, DecidesByTheDueTimeAndDeletesTheFileOnceItsTimeHasCome) {
  // `content` is the file text, a due time followed by a second number. `remembered` is the due
  // time expected in `last` afterwards, empty if the check should not record one.
  struct Case {
    std::string content;
    bool clientOpen;
    Outcome expected;
    bool fileStays;
    std::string remembered;
  };
  std::string due = std::to_string(kNow - 60);
  // A reminder due exactly now is shown. It stays valid for 43200 seconds, which is 12 hours; one
  // second more is too late. A due time too large for 64 bits counts as far in the future, so its
  // file stays, while a missing second number makes the text malformed and the file goes.
  for (const Case& c : {
           Case{std::to_string(kNow + 1) + " 3", false, Outcome::NotDue, true, ""},
           Case{std::to_string(kNow) + " 3", false, Outcome::ShowBalloon, false, std::to_string(kNow)},
           Case{"  " + due + "\n7 trailing words", false, Outcome::ShowBalloon, false, due},
           Case{due + " 1", true, Outcome::ClientOpen, false, due},
           Case{std::to_string(kNow - 43'200) + " 0", false, Outcome::ShowBalloon, false,
                std::to_string(kNow - 43'200)},
           Case{std::to_string(kNow - 43'201) + " 0", false, Outcome::TooLate, false,
                std::to_string(kNow - 43'201)},
           Case{"-9223372036854775808 0", false, Outcome::TooLate, false, "-9223372036854775808"},
           Case{"99999999999999999999999 0", false, Outcome::NotDue, true, ""},
           Case{due, false, Outcome::Malformed, false, ""},
           Case{"soon 3", false, Outcome::Malformed, false, ""},
           Case{"", false, Outcome::Malformed, false, ""},
       }) {
    TempDir game;
    game.write("UserData/play_reminder.cfg", c.content);
    // Starts empty for each row, so no earlier due time can turn a result into AlreadyShown.
    std::string last;
    EXPECT_EQ(checkPlayReminder(game.path(), kNow, c.clientOpen, last), c.expected) << c.content;
    EXPECT_EQ(base::files::fileExists(reminderFile(game)), c.fileStays) << c.content;
    EXPECT_EQ(last, c.remembered) << c.content;
  }
}

TEST(PlayReminder, TheSameDueTimeNeverTriggersTwice) {
  TempDir game;
  std::string last;
  std::string content = std::to_string(kNow - 10) + " 1";
  game.write("UserData/play_reminder.cfg", content);
  ASSERT_EQ(checkPlayReminder(game.path(), kNow, false, last), Outcome::ShowBalloon);

  // The game writes the same reminder again.
  game.write("UserData/play_reminder.cfg", content);
  // At 70 seconds past due the reminder is still well within its time, so only the value in `last`
  // keeps it from being shown again. The file is deleted all the same.
  EXPECT_EQ(checkPlayReminder(game.path(), kNow + 60, false, last), Outcome::AlreadyShown);
  EXPECT_FALSE(base::files::fileExists(reminderFile(game)));
  EXPECT_EQ(last, std::to_string(kNow - 10));
}

TEST(PlayReminder, NoFileIsNothingToDo) {
  TempDir game;
  // A value set beforehand shows that a check without a file leaves the memory of the last
  // reminder alone.
  std::string last = "123";
  EXPECT_EQ(checkPlayReminder(game.path(), kNow, false, last), Outcome::NoFile);
  EXPECT_EQ(checkPlayReminder(game.at("missing"), kNow, false, last), Outcome::NoFile);
  EXPECT_EQ(last, "123");
}

}  // namespace
}  // namespace varnok::shell
