#include "platform/linux/proc_processes.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/unique_fd.h"
#include "platform/linux/exit_code.h"

extern char** environ;

namespace varnok::platform::linux_layer {

struct ProcProcesses::Child {
  explicit Child(pid_t id) : pid(id) {}

  // Collects the exit status once the child has ended; true from then on. The status is lost
  // (ECHILD) only when something else reaped it.
  bool reap() {
    if (ended) return true;
    siginfo_t info{};
    int rc = pidfd.valid() ? ::waitid(P_PIDFD, static_cast<id_t>(pidfd.get()), &info, WEXITED | WNOHANG)
                           : ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG);
    if (rc != 0 && errno != ECHILD) return false;
    if (rc == 0 && info.si_pid == 0) return false;  // still running
    ended = true;
    if (rc == 0)
      status = info.si_code == CLD_EXITED ? W_EXITCODE(info.si_status, 0) : W_EXITCODE(0, info.si_status);
    stopWatching();
    return true;
  }

  void stopWatching() {
    if (source) g_source_remove(std::exchange(source, 0));
    pidfd.reset();
  }

  pid_t pid;
  base::UniqueFd pidfd;
  guint source = 0;
  bool ended = false;
  std::optional<int> status;  // as waitpid gives it
  bool killedHere = false;
};

namespace {

using Child = ProcProcesses::Child;

// The system calls themselves: glibc wraps them only from 2.36 on, and the launcher players
// download runs on systems with an older glibc (the kernel has had them since 5.3).
int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int signalPidfd(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

gboolean onChildReadable(gint, GIOCondition, gpointer data) {
  Child& child = **static_cast<std::shared_ptr<Child>*>(data);
  if (child.ended) return G_SOURCE_REMOVE;
  guint self = std::exchange(child.source, 0);  // GLib removes it as this returns
  if (child.reap()) return G_SOURCE_REMOVE;
  child.source = self;
  return G_SOURCE_CONTINUE;
}

void releaseChild(gpointer data) { delete static_cast<std::shared_ptr<Child>*>(data); }

class ChildWatch : public ProcessWatch {
 public:
  explicit ChildWatch(std::shared_ptr<Child> child) : child_(std::move(child)) {}
  ProcessEnd poll() override {
    if (!child_->reap()) return {};
    if (!child_->status) return {ProcessEnd::State::EndedWithoutCode, 0};
    return {ProcessEnd::State::Exited, exitCodeOf(*child_->status, child_->killedHere)};
  }

 private:
  std::shared_ptr<Child> child_;
};

// A process this launcher did not start: its pidfd turns readable when it ends.
class PidfdWatch : public ProcessWatch {
 public:
  explicit PidfdWatch(base::UniqueFd pidfd) : pidfd_(std::move(pidfd)) {}
  ProcessEnd poll() override {
    struct pollfd ready = {pidfd_.get(), POLLIN, 0};
    if (::poll(&ready, 1, 0) > 0 && (ready.revents & (POLLIN | POLLHUP | POLLERR)))
      return {ProcessEnd::State::EndedWithoutCode, 0};
    return {};
  }

 private:
  base::UniqueFd pidfd_;
};

bool validPid(std::uint32_t pid) { return pid > 0 && pid <= static_cast<std::uint32_t>(INT_MAX); }

bool pidInUse(std::uint32_t pid) {
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The launcher's environment with the request's pairs set over it.
std::vector<std::string> childEnvironment(const StartRequest& request) {
  std::unordered_set<std::string> replaced;
  for (const auto& [name, value] : request.environment) replaced.insert(name);
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (equals && replaced.count(std::string(*entry, static_cast<std::size_t>(equals - *entry)))) continue;
    out.emplace_back(*entry);
  }
  for (const auto& [name, value] : request.environment) out.push_back(name + "=" + value);
  return out;
}

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// posix_spawn with the child in a new session, stdin from /dev/null, no descriptor of the
// launcher but stdout and stderr, default signal actions and an empty signal mask.
int spawnChild(const StartRequest& request, pid_t& pid) {
  std::vector<std::string> argStrings{request.program};
  argStrings.insert(argStrings.end(), request.args.begin(), request.args.end());
  std::vector<std::string> envStrings = childEnvironment(request);
  std::vector<char*> argv = pointersTo(argStrings);
  std::vector<char*> envp = pointersTo(envStrings);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  if (!request.workingFolder.empty())
    posix_spawn_file_actions_addchdir_np(&actions, request.workingFolder.c_str());
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  int error = request.program.find('/') == std::string::npos
                  ? posix_spawnp(&pid, request.program.c_str(), &actions, &attributes, argv.data(), envp.data())
                  : posix_spawn(&pid, request.program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error;
}

}  // namespace

ProcProcesses::~ProcProcesses() {
  for (auto& [pid, child] : children_) child->stopWatching();
}

std::optional<std::vector<ProcessInfo>> ProcProcesses::find(const std::string& namePrefix) {
  return scan_.find(namePrefix);
}

StartResult ProcProcesses::start(const StartRequest& request) {
  if (request.program.empty()) return {0, ENOENT};
  pid_t pid = 0;
  if (int error = spawnChild(request, pid)) return {0, error};
  auto child = std::make_shared<Child>(pid);
  // The child cannot be reaped by anyone else before this: its pid stays its own until then.
  child->pidfd.reset(openPidfd(pid));
  if (child->pidfd.valid())
    child->source = g_unix_fd_add_full(G_PRIORITY_DEFAULT, child->pidfd.get(), G_IO_IN, &onChildReadable,
                                       new std::shared_ptr<Child>(child), &releaseChild);
  children_[static_cast<std::uint32_t>(pid)] = std::move(child);
  scan_.keepReading(static_cast<std::uint32_t>(pid));
  return {static_cast<std::uint32_t>(pid), 0};
}

std::unique_ptr<ProcessWatch> ProcProcesses::watch(std::uint32_t pid) {
  if (!validPid(pid)) return nullptr;
  if (auto it = children_.find(pid); it != children_.end()) {
    // A child that ended and was reaped left its pid free: a process holding it now is another.
    if (!it->second->reap() || !pidInUse(pid)) return std::make_unique<ChildWatch>(it->second);
    children_.erase(it);
  }
  base::UniqueFd pidfd{openPidfd(static_cast<pid_t>(pid))};
  if (!pidfd.valid()) return nullptr;
  return std::make_unique<PidfdWatch>(std::move(pidfd));
}

bool ProcProcesses::terminate(std::uint32_t pid) {
  if (!validPid(pid)) return false;
  if (auto it = children_.find(pid); it != children_.end() && !it->second->reap()) {
    Child& child = *it->second;
    child.killedHere = true;
    int rc = child.pidfd.valid() ? signalPidfd(child.pidfd.get(), SIGKILL)
                                 : ::kill(child.pid, SIGKILL);
    if (rc != 0) child.killedHere = false;
    return rc == 0;
  }
  // Through a pidfd, so that the check and the kill are about the same process.
  base::UniqueFd pidfd{openPidfd(static_cast<pid_t>(pid))};
  if (!pidfd.valid() || !scan_.liveProcessOfUser(pid)) return false;
  return signalPidfd(pidfd.get(), SIGKILL) == 0;
}

}  // namespace varnok::platform::linux_layer
