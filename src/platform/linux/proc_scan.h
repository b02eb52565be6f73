// The scan of /proc behind the client tracker's one-second look for game clients. Reading the
// name of each of a desktop's ~2,000 processes every second would cost about 15 ms of CPU, so
// a pid's name is read in its first three scans only (a process that execs right after its fork
// changes its name) and then trusted until the pid leaves /proc. Processes whose name matches
// are read in full every scan.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "platform/processes.h"

namespace varnok::platform::linux_layer {

class ProcScan {
 public:
  ProcScan();

  // This user's live processes whose name begins with `namePrefix` (ASCII case ignored);
  // nullopt when the process table cannot be read.
  std::optional<std::vector<ProcessInfo>> find(const std::string& namePrefix);

  // The name of `pid` is read at every scan while it lives: a program this launcher started may
  // take longer than three scans to become the client (Wine's start script).
  void keepReading(std::uint32_t pid);

  // `pid` is a process of this user, not a zombie.
  bool liveProcessOfUser(std::uint32_t pid);

 private:
  struct Seen {
    std::uint32_t pid = 0;
    ino_t inode = 0;          // of /proc/PID: a new process under a reused pid has another
    std::uint8_t reads = 0;   // name reads so far
    bool keepReading = false;
    std::string name;         // the kernel's comm, at most 15 bytes
  };

  // The entry of `pid` carried over from the last scan, or a new one.
  Seen& carryOver(std::uint32_t pid, ino_t inode);
  bool openTable();
  void readName(std::uint32_t pid, Seen& seen);
  std::optional<ProcessInfo> readProcess(std::uint32_t pid, const std::string& namePrefix, Seen& seen);
  std::int64_t bootMs();

  base::UniqueFd table_;
  std::vector<char> entries_;  // the getdents64 buffer, kept between scans
  // By pid, in the ascending order /proc lists them: a scan walks the last one beside the
  // listing and fills the next.
  std::vector<Seen> seen_, next_;
  std::size_t cursor_ = 0;
  std::optional<std::int64_t> bootMs_;
  long ticksPerSecond_;
  uid_t uid_;
};

}  // namespace varnok::platform::linux_layer
