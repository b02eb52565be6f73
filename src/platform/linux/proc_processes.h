// Game-client processes on Linux: found through /proc, started with posix_spawn in a session of
// their own, watched and reaped through pidfds. A child is reaped from the GLib default main
// context as soon as it ends (no SIGCHLD handler, no zombie), and its status is kept for
// watch(). Used on the thread that runs that context.
#pragma once

#include <glib.h>

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "platform/linux/proc_scan.h"
#include "platform/processes.h"

namespace varnok::platform::linux_layer {

class ProcProcesses : public Processes {
 public:
  ProcProcesses() = default;
  // Children still running stop being watched; they are reaped by whoever inherits them.
  ~ProcProcesses() override;
  ProcProcesses(const ProcProcesses&) = delete;
  ProcProcesses& operator=(const ProcProcesses&) = delete;

  std::optional<std::vector<ProcessInfo>> find(const std::string& namePrefix) override;
  StartResult start(const StartRequest& request) override;
  std::unique_ptr<ProcessWatch> watch(std::uint32_t pid) override;
  bool terminate(std::uint32_t pid) override;

  struct Child;  // a process started here, shared with its watches

 private:
  ProcScan scan_;
  std::unordered_map<std::uint32_t, std::shared_ptr<Child>> children_;
};

}  // namespace varnok::platform::linux_layer
