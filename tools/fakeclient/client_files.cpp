// The game folder's files, written the same way by every build through the operations of
// platform_files.h.
#include "client_files.h"

#include <cstdio>

#include "base/product.h"
#include "client_records.h"
#include "game_config.h"
#include "platform_files.h"

namespace fakeclient {
namespace {

namespace product = varnok::base::product;

// Turns a failed write into a warning and returns nothing, so callers carry on either way.
void writeOrWarn(const std::string& path, const std::string& bytes, unsigned mode = 0644) {
  std::string error;
  if (!platform::replaceFile(path, bytes, mode, error)) warn("cannot write " + path + " (" + error + ")");
}

}  // namespace

// Flushed at once, so that no message is lost when the client ends without tidying up.
void warn(const std::string& message) {
  std::fprintf(stderr, "fakeclient: %s\n", message.c_str());
  std::fflush(stderr);
}

void appendLaunchRecord(const std::string& gameFolder, const std::vector<std::string>& args,
                        const ClientArgs& parsed, std::int64_t startMs) {
  // The folder constants begin with "/", so gameFolder is expected without a trailing one.
  std::string line = launchRecordLine(platform::ownProcess(), args, parsed, startMs);
  std::string path = gameFolder + kLaunchLog;
  std::string error;
  if (!platform::appendToFile(path, line, error)) warn("cannot append to " + path + " (" + error + ")");
}

void writeSessionMarkers(const std::string& gameFolder, std::int64_t startMs) {
  // Built once so that both markers hold the same bytes.
  std::string text = sessionMarkerText(platform::ownPid(), startMs);
  writeOrWarn(gameFolder + product::kClientSessionFile, text);
  writeOrWarn(gameFolder + product::kLastSessionMarker, text);
}

void removeSessionMarkers(const std::string& gameFolder) {
  // Each marker is handled by itself: failing to remove the first does not keep the second from
  // being tried.
  for (const char* marker : {product::kClientSessionFile, product::kLastSessionMarker}) {
    std::string path = gameFolder + marker;
    std::string error;
    if (!platform::removeFile(path, error)) warn("cannot remove " + path + " (" + error + ")");
  }
}

void writePlayReminder(const std::string& gameFolder, long long dueSeconds, int extra) {
  writeOrWarn(gameFolder + product::kPlayReminderFile, playReminderText(dueSeconds, extra));
}

void writeCrashDump(const std::string& gameFolder, std::int64_t nowMs) {
  // The same pid and time go into the name and the contents, so that a dump can be matched to its
  // file name.
  std::uint32_t pid = platform::ownPid();
  writeOrWarn(gameFolder + kDumpFolder + crashDumpName(pid, nowMs), crashDumpBytes(pid, nowMs));
}

void writeBackGameConfig(const std::string& gameFolder, const GameConfigSnapshot& snapshot) {
  std::string path = gameFolder + kGameConfig;
  // Has to be asked beforehand: replacing a file by rename needs write access to its folder, not
  // to the file, so its read-only mode would not stop the write.
  if (platform::isReadOnly(path)) {
    warn(path + " is read-only; the settings are not saved");
    return;
  }
  // Starts from the text read earlier, not from the file as it is now, so changes made to it in
  // between are overwritten. The mode seen then is passed on, so that the replacement does not
  // fall back to 0644.
  writeOrWarn(path, rewriteGameConfig(snapshot.text), snapshot.mode);
}

}  // namespace fakeclient
