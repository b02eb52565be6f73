// Process-wide values derived from the settings at start-up and read by the download code.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace varnok::base {

// "/channels/beta" when the beta channel is chosen, else empty.
std::string channelPath();
void setChannelPath(const std::string& channel);  // takes the setting's value ("beta" or other)

// Download speed cap in bytes per second, 0 meaning none. Read when a file transfer is set up.
std::int64_t downloadLimitBytes();
void setDownloadLimitMBps(int mbps);

}  // namespace varnok::base
