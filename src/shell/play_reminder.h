// The play reminder: the game client leaves a due time in the game folder, and the launcher
// shows one balloon for it when it falls due while no client is open.
#pragma once

#include <cstdint>
#include <string>

namespace varnok::shell {

// A reminder this late is dropped without a balloon.
inline constexpr std::int64_t kPlayReminderMaxLateSeconds = 43'200;

enum class PlayReminderOutcome {
  NoFile,        // nothing to do
  NotDue,        // the due time is still ahead; the file stays
  Malformed,     // the file did not hold the two numbers; deleted
  AlreadyShown,  // this due time was handled before; deleted
  TooLate,       // more than 12 hours overdue; deleted, remembered, no balloon
  ClientOpen,    // a game client is open; deleted, remembered, no balloon
  ShowBalloon,   // deleted and remembered: show the reminder balloon now
};

// Reads "<gameFolder>/UserData/play_reminder.cfg" ("<due seconds since 1970> <number>"). The
// file is deleted once its time has come or when it is malformed. A due time handled now is
// stored as decimal text in `lastPlayReminder`, which the caller saves when it changed.
PlayReminderOutcome checkPlayReminder(const std::string& gameFolder, std::int64_t nowSeconds, bool anyClientOpen,
                                      std::string& lastPlayReminder);

}  // namespace varnok::shell
