// The CPU time of the launcher's client scan (ProcProcesses::find) on the machine as it is, cold
// and warm, beside simpler ways of scanning /proc. Prints one "name value" line per figure, in
// microseconds of user + system time per call (getrusage of this process).
//
// Usage: scan_cpu [--calls N] [--prefix Varnok.exe]
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/ascii_case.h"
#include "platform/linux/proc_processes.h"

namespace {

double cpuMicros() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
}

double perCall(int calls, const std::function<void()>& call) {
  double start = cpuMicros();
  for (int i = 0; i < calls; ++i) call();
  return (cpuMicros() - start) / calls;
}

bool isPid(const char* name) {
  if (!*name) return false;
  for (; *name; ++name)
    if (*name < '0' || *name > '9') return false;
  return true;
}

// What a scan without a cache does: readdir of /proc and every process's comm, each time.
int naiveScan(const std::string& prefix) {
  int found = 0;
  DIR* proc = opendir("/proc");
  if (!proc) return -1;
  while (struct dirent* entry = readdir(proc)) {
    if (!isPid(entry->d_name)) continue;
    char path[64], comm[32];
    std::snprintf(path, sizeof path, "/proc/%s/comm", entry->d_name);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ssize_t n = read(fd, comm, sizeof comm - 1);
    close(fd);
    if (n > 0 && varnok::base::startsWithNoCase(std::string_view(comm, static_cast<std::size_t>(n)), prefix)) ++found;
  }
  closedir(proc);
  return found;
}

// Only the listing of /proc: readdir, or getdents64 with one large buffer on a kept descriptor.
int readdirListing() {
  int pids = 0;
  DIR* proc = opendir("/proc");
  while (struct dirent* entry = readdir(proc)) pids += isPid(entry->d_name);
  closedir(proc);
  return pids;
}

int getdentsListing(int proc, std::vector<char>& buffer) {
  int pids = 0;
  lseek(proc, 0, SEEK_SET);
  for (ssize_t n; (n = getdents64(proc, buffer.data(), buffer.size())) > 0;)
    for (ssize_t at = 0; at < n;) {
      auto* entry = reinterpret_cast<struct dirent64*>(buffer.data() + at);
      at += entry->d_reclen;
      pids += isPid(entry->d_name);
    }
  return pids;
}

}  // namespace

int main(int argc, char** argv) {
  int calls = 200;
  std::string prefix = "Varnok.exe";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--calls")) calls = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--prefix")) prefix = argv[i + 1];
  }
  varnok::platform::linux_layer::ProcProcesses processes;
  std::size_t found = 0;
  double cold = perCall(1, [&] { found = processes.find(prefix).value_or(std::vector<varnok::platform::ProcessInfo>{}).size(); });
  // The next two scans still read every name (a pid is read in its first three); then warm.
  perCall(2, [&] { processes.find(prefix); });
  double warm = perCall(calls, [&] { found = processes.find(prefix).value_or(std::vector<varnok::platform::ProcessInfo>{}).size(); });
  // The same scan when nothing matches: the listing and the cache alone.
  varnok::platform::linux_layer::ProcProcesses unmatched;
  for (int i = 0; i < 3; ++i) unmatched.find("NoSuchProgram");
  double warmNone = perCall(calls, [&] { unmatched.find("NoSuchProgram"); });
  int naiveFound = 0;
  double naive = perCall(std::max(1, calls / 4), [&] { naiveFound = naiveScan(prefix); });
  int pids = 0;
  double listReaddir = perCall(calls, [&] { pids = readdirListing(); });
  int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::vector<char> small(32 * 1024), large(256 * 1024);
  double listGetdentsSmall = perCall(calls, [&] { getdentsListing(proc, small); });
  double listGetdentsLarge = perCall(calls, [&] { getdentsListing(proc, large); });
  close(proc);

  std::printf("processes %d\nfound %zu\nnaive_found %d\ncalls %d\n", pids, found, naiveFound, calls);
  std::printf("find_cold_us %.1f\nfind_warm_us %.1f\nfind_warm_none_us %.1f\nnaive_us %.1f\n", cold, warm,
              warmNone, naive);
  std::printf("list_readdir_us %.1f\nlist_getdents_32k_us %.1f\nlist_getdents_256k_us %.1f\n", listReaddir,
              listGetdentsSmall, listGetdentsLarge);
  return found == 0 ? 1 : 0;
}
