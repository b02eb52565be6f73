// A child process started with execv, its standard output on a pipe; killed if it still runs
// when the object goes.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.h"

namespace varnok::test {

class Child {
 public:
  explicit Child(const std::vector<std::string>& argv);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The next line of output, or nullopt when none comes in time.
  std::optional<std::string> line(int timeoutMs = 10'000);
  // The exit code (128 + the signal for a signal death) once it ended within the time; nullopt
  // while it runs.
  std::optional<int> exitWithin(int timeoutMs);
  void signal(int sig);
  // Waits until the process catches `sig` (it has installed its handler), so that sending it
  // tests the program's handling and not the default action during start-up.
  bool catches(int sig, int timeoutMs = 20'000) const;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  base::UniqueFd out_;
  std::string buffered_;
  std::optional<int> exitCode_;
};

}  // namespace varnok::test
