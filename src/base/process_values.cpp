/*
 * Keeps two download settings ready for use, the string behind a mutex and the number in an
 * atomic, so threads may read while another sets them.
 */
#include "base/process_values.h"

#include <mutex>

namespace varnok::base {
namespace {
std::mutex channelMutex;
std::string channelValue;
std::atomic<std::int64_t> limitValue{0};
}  // namespace

std::string channelPath() {
  std::lock_guard<std::mutex> lock(channelMutex);
  return channelValue;
}

void setChannelPath(const std::string& channel) {
  std::lock_guard<std::mutex> lock(channelMutex);
  channelValue = channel == "beta" ? "/channels/beta" : "";
}

std::int64_t downloadLimitBytes() { return limitValue.load(); }

void setDownloadLimitMBps(int mbps) {
  // Widened before the shift, as 2048 << 20 would overflow an int; 5 gives 5242880.
  limitValue.store(mbps > 0 ? static_cast<std::int64_t>(mbps) << 20 : 0);
}

}  // namespace varnok::base
