// A process table the test writes: processes that are found, started, end with a code (or
// without one) and are terminated, with every start request recorded.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/processes.h"

namespace varnok::test {

class FakeProcesses : public platform::Processes {
 public:
  struct Entry {
    platform::ProcessInfo info;
    bool alive = true;
    bool listed = true;  // false: running under another name (Wine before the program loads)
    platform::ProcessEnd end;  // once not alive
  };

  std::optional<std::vector<platform::ProcessInfo>> find(const std::string&) override {
    ++finds;
    if (!tableReadable) return std::nullopt;
    std::vector<platform::ProcessInfo> found;
    for (const auto& [pid, e] : entries)
      if (e.alive && e.listed) found.push_back(e.info);
    return found;
  }

  platform::StartResult start(const platform::StartRequest& request) override {
    starts.push_back(request);
    if (startError != 0) return {0, startError};
    const std::uint32_t pid = nextPid++;
    add(pid, request.program, startedAtMs);
    entries[pid].listed = !startUnlisted;
    return {pid, 0};
  }

  std::unique_ptr<platform::ProcessWatch> watch(std::uint32_t pid) override {
    auto it = entries.find(pid);
    if (it == entries.end() || !it->second.alive || unwatchable.count(pid)) return nullptr;
    return std::make_unique<Watch>(*this, pid);
  }

  bool terminate(std::uint32_t pid) override {
    terminated.push_back(pid);
    auto it = entries.find(pid);
    if (it == entries.end() || !it->second.alive || unkillable.count(pid)) return false;
    exit(pid, 0);
    return true;
  }

  // A process of the table; `image` is where it runs from.
  void add(std::uint32_t pid, const std::string& image, std::int64_t startMs) {
    Entry e;
    e.info.pid = pid;
    e.info.imagePath = image;
    e.info.startMs = startMs;
    entries[pid] = e;
  }
  void exit(std::uint32_t pid, std::uint32_t code) {
    Entry& e = entries[pid];
    e.alive = false;
    e.end = {platform::ProcessEnd::State::Exited, code};
  }
  void endWithoutCode(std::uint32_t pid) {
    Entry& e = entries[pid];
    e.alive = false;
    e.end = {platform::ProcessEnd::State::EndedWithoutCode, 0};
  }

  std::map<std::uint32_t, Entry> entries;
  bool tableReadable = true;
  int startError = 0;  // errno of every start when set
  bool startUnlisted = false;  // started processes are not found until the test lists them
  std::uint32_t nextPid = 5000;
  std::int64_t startedAtMs = 0;  // start time of started processes
  std::set<std::uint32_t> unwatchable;
  std::set<std::uint32_t> unkillable;
  std::vector<platform::StartRequest> starts;
  std::vector<std::uint32_t> terminated;
  int finds = 0;

 private:
  class Watch : public platform::ProcessWatch {
   public:
    Watch(FakeProcesses& table, std::uint32_t pid) : table_(table), pid_(pid) {}
    platform::ProcessEnd poll() override {
      const Entry& e = table_.entries[pid_];
      return e.alive ? platform::ProcessEnd{} : e.end;
    }

   private:
    FakeProcesses& table_;
    std::uint32_t pid_;
  };
};

}  // namespace varnok::test
