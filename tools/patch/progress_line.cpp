#include "progress_line.h"

#include <cstdio>

namespace varnok::patchtool {

double SpeedMeter::update(std::int64_t passBytes, std::int64_t nowMs) {
  // A previous tick of 0 means no sample yet, so the first call only stores its values and returns
  // 0. The second test avoids a division by zero.
  if (previousTick_ > 0 && nowMs > previousTick_) {
    double instant = static_cast<double>(passBytes - previousBytes_) * 1000.0 / static_cast<double>(nowMs - previousTick_);
    if (instant < 0) instant = 0;
    // The first speed is taken whole, later ones are blended: 1000 followed by an instant 2000
    // gives 600 + 700 = 1300.
    speed_ = speed_ <= 0 ? instant : 0.3 * instant + 0.7 * speed_;
  }
  previousBytes_ = passBytes;
  previousTick_ = nowMs;
  return speed_;
}

std::string formatBytes(std::int64_t bytes) {
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes) / 1024.0;
  int unit = 0;
  // 1048576 bytes start as 1024.0 KiB and become 1.0 MiB. The unit limit keeps the index inside
  // the table, so larger values stay in TiB.
  while (value >= 1024.0 && unit < 3) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string formatDuration(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char text[32];
  // 3723 seconds give 1, 62 % 60 = 2 and 3, so "1:02:03".
  if (seconds >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  return text;
}

const char* stateWord(patcher::PatchState state) {
  switch (state) {
    case patcher::PatchState::Verifying: return "verifying";
    case patcher::PatchState::Downloading: return "downloading";
    case patcher::PatchState::Paused: return "paused";
    case patcher::PatchState::Error: return "error";
    case patcher::PatchState::Ready: return "ready";
    default: return "checking";
  }
}

std::string progressLine(const patcher::PatchSnapshot& s, double speedBps, bool bar) {
  std::string line = stateWord(s.state);
  if (bar) {
    constexpr int kCells = 24;
    int filled = static_cast<int>(s.progress * kCells / 100.0);
    line += " [" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(kCells - filled), '.') + "]";
  }
  char percent[16];
  std::snprintf(percent, sizeof percent, " %3d%%", static_cast<int>(s.progress));
  line += percent;
  // The file being worked on is number index + 1 until the pass is done.
  int shown = s.fileIndex < s.fileCount ? s.fileIndex + 1 : s.fileCount;
  line += "  file " + std::to_string(shown) + "/" + std::to_string(s.fileCount);
  if (s.state == patcher::PatchState::Downloading || s.state == patcher::PatchState::Paused) {
    line += "  " + formatBytes(s.passBytes) + " / " + formatBytes(s.passTotal);
    line += "  " + formatBytes(static_cast<std::int64_t>(speedBps)) + "/s";
    if (speedBps > 1024 && s.passTotal > s.passBytes)
      line += "  " + formatDuration(static_cast<std::int64_t>(static_cast<double>(s.passTotal - s.passBytes) / speedBps)) + " left";
  } else if (!s.currentFile.empty()) {
    line += "  " + s.currentFile;
  }
  return line;
}

}  // namespace varnok::patchtool
