/*
 * Runs a program through fork and execv with its standard output on a pipe, then reads that output
 * by lines, polls for its end and sends it signals. The waits measure against a deadline on the
 * monotonic clock. exitWithin alone records the exit code, and the destructor kills and reaps the
 * process only while none is recorded.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "base/files.h"

namespace varnok::test {

Child::Child(const std::vector<std::string>& argv) {
  int out[2];
  // Both pipe ends close on exec; the copy dup2 puts on standard output lacks that flag and stays
  // open. If the pipe fails, pid_ stays -1.
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    // A test process that dies for any reason takes its children along, so none is left
    // holding the test runner's output pipes.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::dup2(out[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  out_.reset(out[0]);
}

Child::~Child() {
  if (pid_ > 0 && !exitCode_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// Text after the newline waits in buffered_: a read of "a\nb" returns "a" and keeps "b" for the
// next call. End of output gives nullopt, even with an unfinished line buffered.
std::optional<std::string> Child::line(int timeoutMs) {
  std::int64_t deadline = base::files::monotonicMs() + timeoutMs;
  for (;;) {
    if (size_t nl = buffered_.find('\n'); nl != std::string::npos) {
      std::string l = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return l;
    }
    int left = static_cast<int>(deadline - base::files::monotonicMs());
    pollfd p{out_.get(), POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, left) <= 0) return std::nullopt;
    char buf[256];
    ssize_t n = ::read(out_.get(), buf, sizeof(buf));
    if (n <= 0) return std::nullopt;
    buffered_.append(buf, static_cast<size_t>(n));
  }
}

std::optional<int> Child::exitWithin(int timeoutMs) {
  std::int64_t deadline = base::files::monotonicMs() + timeoutMs;
  while (!exitCode_ && pid_ > 0) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // Exit code 3 gives 3; death by SIGKILL (9) gives 137.
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (base::files::monotonicMs() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exitCode_;
}

bool Child::catches(int sig, int timeoutMs) const {
  std::int64_t deadline = base::files::monotonicMs() + timeoutMs;
  // Signal n is bit n - 1 of the mask: SIGTERM (15) is 0x4000.
  const unsigned long long bit = 1ull << (sig - 1);
  do {
    auto status = base::files::readFile("/proc/" + std::to_string(pid_) + "/status");
    if (!status) return false;
    if (auto at = status->find("SigCgt:\t"); at != std::string::npos) {
      unsigned long long caught = std::stoull(status->substr(at + 8, 16), nullptr, 16);
      if (caught & bit) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (base::files::monotonicMs() < deadline);
  return false;
}

void Child::signal(int sig) {
  if (pid_ > 0) ::kill(pid_, sig);
}

}  // namespace varnok::test
