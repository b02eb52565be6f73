// The game clients' processes as the operating system shows them: finding them, starting one,
// watching how one ends, and ending one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnok::platform {

// One process of this user whose program name matched.
struct ProcessInfo {
  std::uint32_t pid = 0;
  // The full path of the program the process runs, symlinks resolved. For a Windows program run
  // by Wine it is the Unix path of that program, not of Wine. Empty when it cannot be read.
  std::string imagePath;
  // The program's file was replaced or removed after the process started from it.
  bool imageReplaced = false;
  std::int64_t startMs = 0;  // start time in ms since 1970-01-01 UTC; 0 when unknown
};

struct StartRequest {
  // An absolute path, or a bare name looked up in PATH.
  std::string program;
  std::vector<std::string> args;  // after the program's own name, each one argument
  std::string workingFolder;
  // Set in the child's environment, over the launcher's own.
  std::vector<std::pair<std::string, std::string>> environment;
};

struct StartResult {
  std::uint32_t pid = 0;  // 0: the process did not start
  int error = 0;          // then the errno of the failure (ENOENT: no such program)
};

// How a watched process stands.
struct ProcessEnd {
  enum class State { Running, Exited, EndedWithoutCode };
  State state = State::Running;
  // Exited: the 32-bit exit code. A crash reads as the Windows exception status of its signal
  // (a SIGSEGV death is 0xC0000005), a console close as 0xC000013A, and a process this launcher
  // ended itself as 0.
  std::uint32_t code = 0;
};

class ProcessWatch {
 public:
  virtual ~ProcessWatch() = default;
  virtual ProcessEnd poll() = 0;
};

class Processes {
 public:
  virtual ~Processes() = default;

  // This user's live processes whose program name begins with `namePrefix` (ASCII letters
  // compared without case), in no particular order. nullopt when the process table cannot be
  // read.
  virtual std::optional<std::vector<ProcessInfo>> find(const std::string& namePrefix) = 0;

  // Starts a program as a child in a session of its own (it outlives the launcher), never
  // through a shell. Its exit status is collected as soon as it ends.
  virtual StartResult start(const StartRequest& request) = 0;

  // A watch on a process; null when it is gone or cannot be watched. The exit code is readable
  // only for processes this launcher started; others end without one.
  virtual std::unique_ptr<ProcessWatch> watch(std::uint32_t pid) = 0;

  // Ends a process of this user at once (SIGKILL). False when it is gone or not this user's.
  virtual bool terminate(std::uint32_t pid) = 0;
};

}  // namespace varnok::platform
