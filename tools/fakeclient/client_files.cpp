#include "client_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/files.h"
#include "base/product.h"
#include "base/unique_fd.h"
#include "client_records.h"
#include "game_config.h"

namespace fakeclient {
namespace {

namespace product = varnok::base::product;
namespace files = varnok::base::files;

std::string systemError(int code) { return "system error " + std::to_string(code) + ": " + std::strerror(code); }

void writeOrWarn(const std::string& path, const std::string& bytes, unsigned mode = 0644) {
  if (!files::writeFileAtomic(path, bytes, mode)) warn("cannot write " + path + " (" + systemError(errno) + ")");
}

std::uint32_t ownPid() { return static_cast<std::uint32_t>(::getpid()); }

std::string linkTarget(const char* link) {
  char buf[4096];
  ssize_t n = ::readlink(link, buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

void warn(const std::string& message) { std::fprintf(stderr, "fakeclient: %s\n", message.c_str()); }

void appendLaunchRecord(const std::string& gameFolder, const std::vector<std::string>& args,
                        const ClientArgs& parsed, std::int64_t startMs) {
  ProcessFacts process{ownPid(), linkTarget("/proc/self/cwd"), linkTarget("/proc/self/exe")};
  std::string line = launchRecordLine(process, args, parsed, startMs);
  std::string path = gameFolder + kLaunchLog;
  // One write with O_APPEND, so that clients started together never interleave their lines.
  varnok::base::UniqueFd fd{::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)};
  bool ok = fd.valid() && ::write(fd.get(), line.data(), line.size()) == static_cast<ssize_t>(line.size());
  int error = errno;
  if (!ok) warn("cannot append to " + path + " (" + systemError(error) + ")");
}

void writeSessionMarkers(const std::string& gameFolder, std::int64_t startMs) {
  std::string text = sessionMarkerText(ownPid(), startMs);
  writeOrWarn(gameFolder + product::kClientSessionFile, text);
  writeOrWarn(gameFolder + product::kLastSessionMarker, text);
}

void removeSessionMarkers(const std::string& gameFolder) {
  for (const char* marker : {product::kClientSessionFile, product::kLastSessionMarker}) {
    std::string path = gameFolder + marker;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) warn("cannot remove " + path + " (" + systemError(errno) + ")");
  }
}

void writePlayReminder(const std::string& gameFolder, long long dueSeconds, int extra) {
  writeOrWarn(gameFolder + product::kPlayReminderFile, playReminderText(dueSeconds, extra));
}

void writeCrashDump(const std::string& gameFolder, std::int64_t nowMs) {
  writeOrWarn(gameFolder + kDumpFolder + crashDumpName(ownPid(), nowMs), crashDumpBytes(ownPid(), nowMs));
}

std::optional<GameConfigSnapshot> readGameConfig(const std::string& gameFolder) {
  std::string path = gameFolder + kGameConfig;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) warn("cannot read " + path + " (" + systemError(errno) + ")");
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > kGameConfigMaxBytes) {
    warn(path + " is not a regular file of at most " + std::to_string(kGameConfigMaxBytes) +
         " bytes; it is not read or rewritten");
    return std::nullopt;
  }
  auto text = files::readFile(path);
  if (!text || text->size() > kGameConfigMaxBytes) {
    warn("cannot read " + path);
    return std::nullopt;
  }
  return GameConfigSnapshot{*text, static_cast<unsigned>(st.st_mode & 07777)};
}

void writeBackGameConfig(const std::string& gameFolder, const GameConfigSnapshot& snapshot) {
  std::string path = gameFolder + kGameConfig;
  if (::access(path.c_str(), W_OK) != 0 && errno != ENOENT) {
    warn(path + " is read-only; the settings are not saved");
    return;
  }
  writeOrWarn(path, rewriteGameConfig(snapshot.text), snapshot.mode);
}

}  // namespace fakeclient
