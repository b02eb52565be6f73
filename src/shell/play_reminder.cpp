#include "shell/play_reminder.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "base/product.h"

namespace varnok::shell {
namespace {

// The file holds two short numbers; a few KiB is more than enough to find them.
constexpr std::size_t kReadLimit = 4096;

std::optional<std::string> readHead(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::nullopt;
  std::string text(kReadLimit, '\0');
  std::size_t got = std::fread(text.data(), 1, text.size(), file);
  std::fclose(file);
  text.resize(got);
  return text;
}

// One integer as scanf's "%lld" / "%d" takes it: blanks, an optional sign, digits. Out-of-range
// values saturate. Advances `pos` past it; nullopt when no digits follow.
std::optional<long long> scanInteger(const std::string& text, std::size_t& pos, long long min, long long max) {
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  const char* begin = text.c_str() + pos;
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(begin, &end, 10);
  if (end == begin) return std::nullopt;
  pos += static_cast<std::size_t>(end - begin);
  if (value < min) value = min;
  if (value > max) value = max;
  return value;
}

}  // namespace

PlayReminderOutcome checkPlayReminder(const std::string& gameFolder, std::int64_t nowSeconds, bool anyClientOpen,
                                      std::string& lastPlayReminder) {
  std::string path = gameFolder + base::product::kPlayReminderFile;
  std::optional<std::string> text = readHead(path);
  if (!text) return PlayReminderOutcome::NoFile;

  std::size_t pos = 0;
  std::optional<long long> due = scanInteger(*text, pos, INT64_MIN, INT64_MAX);
  std::optional<long long> second = due ? scanInteger(*text, pos, INT32_MIN, INT32_MAX) : std::nullopt;
  bool complete = due && second;
  if (complete && nowSeconds < *due) return PlayReminderOutcome::NotDue;

  ::unlink(path.c_str());
  if (!complete) return PlayReminderOutcome::Malformed;

  std::string dueText = std::to_string(*due);
  if (dueText == lastPlayReminder) return PlayReminderOutcome::AlreadyShown;
  lastPlayReminder = dueText;

  // The difference of two 64-bit times can overflow; the due time is not after now here.
  if (static_cast<unsigned long long>(nowSeconds) - static_cast<unsigned long long>(*due) >
      static_cast<unsigned long long>(kPlayReminderMaxLateSeconds))
    return PlayReminderOutcome::TooLate;
  if (anyClientOpen) return PlayReminderOutcome::ClientOpen;
  return PlayReminderOutcome::ShowBalloon;
}

}  // namespace varnok::shell
