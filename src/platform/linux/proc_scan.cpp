#include "platform/linux/proc_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "base/ascii_case.h"
#include "base/files.h"
#include "platform/linux/wine_paths.h"

namespace varnok::platform::linux_layer {

namespace {

constexpr std::size_t kCommBytes = 15;
constexpr std::uint8_t kNameReads = 3;
constexpr std::string_view kDeleted = " (deleted)";
// 2,000 processes take about 64 KiB of entries: one getdents64 call lists them all.
constexpr std::size_t kEntriesBuffer = 256 * 1024;

// "PID" or "PID/leaf", relative to the open table.
class ProcPath {
 public:
  ProcPath(std::uint32_t pid, std::string_view leaf = {}) {
    char* end = std::to_chars(text_, text_ + 16, pid).ptr;
    if (!leaf.empty()) {
      *end++ = '/';
      std::memcpy(end, leaf.data(), leaf.size());
      end += leaf.size();
    }
    *end = '\0';
  }
  const char* c_str() const { return text_; }

 private:
  char text_[48];
};

bool parsePid(const char* name, std::uint32_t& pid) {
  std::size_t length = std::strlen(name);
  auto [end, error] = std::from_chars(name, name + length, pid);
  return error == std::errc() && end == name + length && length > 0 && pid > 0;
}

// Up to `capacity` bytes of a small /proc file; -1 when it cannot be read.
ssize_t readSmall(int table, const ProcPath& path, char* buffer, std::size_t capacity) {
  base::UniqueFd fd{::openat(table, path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (!fd.valid()) return -1;
  ssize_t n;
  do n = ::read(fd.get(), buffer, capacity);
  while (n < 0 && errno == EINTR);
  return n;
}

std::optional<std::string> readWhole(int table, const ProcPath& path) {
  base::UniqueFd fd{::openat(table, path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (!fd.valid()) return std::nullopt;
  return base::files::readAll(fd.get());
}

std::string readLink(int table, const ProcPath& path) {
  char target[PATH_MAX];
  ssize_t n = ::readlinkat(table, path.c_str(), target, sizeof target);
  return n > 0 && static_cast<std::size_t>(n) < sizeof target ? std::string(target, static_cast<std::size_t>(n))
                                                              : std::string();
}

// The path with its links resolved; the path itself when it cannot be (the file is gone).
std::string canonicalOr(const std::string& path, bool& exists) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  exists = resolved != nullptr;
  return resolved ? std::string(resolved.get()) : path;
}

std::string_view baseName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

struct StatFields {
  std::string name;
  char state = '?';
  unsigned long long startTicks = 0;
};

// /proc/PID/stat: "PID (NAME) STATE PPID ...", the start time in clock ticks since boot being
// field 22. The name may hold spaces and ')', so the fields start after the last ')'.
std::optional<StatFields> parseStat(std::string_view text) {
  std::size_t open = text.find('(');
  std::size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  StatFields fields;
  fields.name = text.substr(open + 1, close - open - 1);
  std::string_view rest = text.substr(close + 1);
  for (int field = 3; field <= 22; ++field) {
    std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(start);
    std::size_t end = rest.find(' ');
    std::string_view value = rest.substr(0, end);
    if (field == 3) fields.state = value.front();
    if (field == 22 && std::from_chars(value.data(), value.data() + value.size(), fields.startTicks).ec != std::errc())
      return std::nullopt;
    if (end == std::string_view::npos && field < 22) return std::nullopt;
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }
  return fields;
}

// The stat fields of a process of user `uid`; nullopt when it is gone or another user's.
std::optional<StatFields> readOwnStat(int table, uid_t uid, std::uint32_t pid) {
  struct stat owner;
  if (::fstatat(table, ProcPath(pid).c_str(), &owner, 0) != 0 || owner.st_uid != uid) return std::nullopt;
  char text[1024];
  ssize_t n = readSmall(table, ProcPath(pid, "stat"), text, sizeof text);
  return n > 0 ? parseStat(std::string_view(text, static_cast<std::size_t>(n))) : std::nullopt;
}

bool isDead(char state) { return state == 'Z' || state == 'X'; }

// The Windows program a Wine process runs, as a Unix path; empty when it cannot be told.
std::string wineProgramPath(int table, std::uint32_t pid) {
  std::optional<std::string> cmdline = readWhole(table, ProcPath(pid, "cmdline"));
  if (!cmdline || cmdline->empty()) return {};
  std::string program = cmdline->substr(0, cmdline->find('\0'));
  std::string prefix = winePrefixOf(readWhole(table, ProcPath(pid, "environ")).value_or(""));
  return unixPathOfWineProgram(program, prefix, readLink(table, ProcPath(pid, "cwd")));
}

// The kernel's comm is the first 15 bytes of the program name, so a longer prefix is compared
// on those.
bool nameMatches(const std::string& comm, const std::string& namePrefix) {
  return base::startsWithNoCase(comm, std::string_view(namePrefix).substr(0, kCommBytes));
}

}  // namespace

ProcScan::ProcScan() : ticksPerSecond_(::sysconf(_SC_CLK_TCK)), uid_(::getuid()) {}

void ProcScan::keepReading(std::uint32_t pid) {
  auto at = std::lower_bound(seen_.begin(), seen_.end(), pid, [](const Seen& s, std::uint32_t p) { return s.pid < p; });
  if (at == seen_.end() || at->pid != pid) at = seen_.insert(at, Seen{});
  *at = Seen{};
  at->pid = pid;
  at->keepReading = true;
}

ProcScan::Seen& ProcScan::carryOver(std::uint32_t pid, ino_t inode) {
  // /proc lists pids in ascending order; should it not, the last scan is searched.
  if (!next_.empty() && pid <= next_.back().pid) cursor_ = 0;
  while (cursor_ < seen_.size() && seen_[cursor_].pid < pid) ++cursor_;
  Seen& seen = next_.emplace_back();
  if (cursor_ < seen_.size() && seen_[cursor_].pid == pid) {
    Seen& last = seen_[cursor_++];
    // A new process under a reused pid starts afresh; one given to keepReading before its
    // first scan (inode 0) keeps its mark.
    if (last.inode == inode || last.inode == 0) seen = std::move(last);
  }
  seen.pid = pid;
  seen.inode = inode;
  return seen;
}

bool ProcScan::openTable() {
  if (table_.valid() && ::lseek(table_.get(), 0, SEEK_SET) == 0) return true;
  table_.reset(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (entries_.empty()) entries_.resize(kEntriesBuffer);
  return table_.valid();
}

std::optional<std::vector<ProcessInfo>> ProcScan::find(const std::string& namePrefix) {
  if (!openTable()) return std::nullopt;
  next_.clear();
  cursor_ = 0;
  std::vector<ProcessInfo> found;
  for (;;) {
    ssize_t n = ::getdents64(table_.get(), entries_.data(), entries_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      table_.reset();
      std::swap(seen_, next_);  // what was read so far; the rest reads as new next time
      return std::nullopt;
    }
    if (n == 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(entries_.data() + at);
      at += entry->d_reclen;
      std::uint32_t pid;
      if (!parsePid(entry->d_name, pid)) continue;
      Seen& seen = carryOver(pid, entry->d_ino);
      if (seen.reads < kNameReads || seen.keepReading) readName(pid, seen);
      if (!nameMatches(seen.name, namePrefix)) continue;
      if (std::optional<ProcessInfo> info = readProcess(pid, namePrefix, seen)) found.push_back(std::move(*info));
    }
  }
  // The entries of pids that are gone stay behind in the old list, cleared by the next scan.
  std::swap(seen_, next_);
  return found;
}

void ProcScan::readName(std::uint32_t pid, Seen& seen) {
  if (seen.reads < kNameReads) ++seen.reads;
  char comm[32];
  ssize_t n = readSmall(table_.get(), ProcPath(pid, "comm"), comm, sizeof comm);
  if (n <= 0) return;
  if (comm[n - 1] == '\n') --n;
  seen.name.assign(comm, static_cast<std::size_t>(n));
}

bool ProcScan::liveProcessOfUser(std::uint32_t pid) {
  if (!openTable()) return false;
  std::optional<StatFields> stat = readOwnStat(table_.get(), uid_, pid);
  return stat && !isDead(stat->state);
}

std::optional<ProcessInfo> ProcScan::readProcess(std::uint32_t pid, const std::string& namePrefix, Seen& seen) {
  std::optional<StatFields> stat = readOwnStat(table_.get(), uid_, pid);
  if (!stat) return std::nullopt;
  // The full read also notices a client that exec'd into something else.
  seen.name = stat->name.substr(0, kCommBytes);
  if (!nameMatches(seen.name, namePrefix) || isDead(stat->state)) return std::nullopt;

  ProcessInfo info;
  info.pid = pid;
  if (std::int64_t boot = bootMs(); boot > 0 && ticksPerSecond_ > 0)
    info.startMs = boot + static_cast<std::int64_t>(stat->startTicks * 1000 / static_cast<unsigned long long>(ticksPerSecond_));

  std::string exe = readLink(table_.get(), ProcPath(pid, "exe"));
  bool exeDeleted = exe.size() > kDeleted.size() && exe.ends_with(kDeleted);
  if (exeDeleted) exe.resize(exe.size() - kDeleted.size());
  if (exe.empty()) return info;

  if (!baseName(exe).starts_with("wine")) {
    info.imagePath = exe;  // the kernel's link is the path with its links resolved
    info.imageReplaced = exeDeleted;
    return info;
  }
  // Wine's loader runs the Windows program: its image is the program Wine maps.
  std::string program = wineProgramPath(table_.get(), pid);
  if (program.empty()) return info;
  bool exists = false;
  info.imagePath = canonicalOr(program, exists);
  info.imageReplaced = !exists;
  if (exists) {
    std::string maps = readWhole(table_.get(), ProcPath(pid, "maps")).value_or("");
    info.imageReplaced = maps.find(" " + info.imagePath + std::string(kDeleted) + "\n") != std::string::npos;
  }
  return info;
}

std::int64_t ProcScan::bootMs() {
  if (!bootMs_) {
    bootMs_ = 0;
    base::UniqueFd fd{::openat(table_.get(), "stat", O_RDONLY | O_CLOEXEC)};
    std::optional<std::string> stat = fd.valid() ? base::files::readAll(fd.get()) : std::nullopt;
    std::string_view text = stat ? std::string_view(*stat) : std::string_view();
    std::size_t at = text.find("\nbtime ");
    if (at != std::string_view::npos) {
      std::int64_t seconds = 0;
      std::string_view value = text.substr(at + 7);
      if (std::from_chars(value.data(), value.data() + value.size(), seconds).ec == std::errc())
        bootMs_ = seconds * 1000;
    }
  }
  return *bootMs_;
}

}  // namespace varnok::platform::linux_layer
