// verifyFiles: the local files are checked on a few threads, and the calling thread reports the
// checks in list order. The entries are marked, the results counted and the file index moved
// only by that report, so the counters and the current file name read as a scan done one file
// after the other, and a stop leaves exactly the entries reported so far.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>
#include <thread>

#include "base/files.h"
#include "base/unique_fd.h"
#include "patcher/verify.h"

namespace varnok::patcher {
namespace {

// 64 KiB reads, one buffer per thread and one for the reporting thread: at most 576 KiB.
constexpr std::size_t kReadChunk = 65536;
constexpr unsigned kMostThreads = 8;

enum class Check : std::uint8_t { Pending, Intact, NeedsDownload, Unopenable, Dropped };

// What the checking threads and the reporting thread share.
struct Scan {
  Scan(const PassContext& pass, const std::vector<ManifestEntry>& list)
      : pass(pass), list(list), checks(new std::atomic<Check>[list.size()]) {
    for (std::size_t i = 0; i < list.size(); ++i) checks[i].store(Check::Pending, std::memory_order_relaxed);
  }

  // A check not yet reached by the report is dropped once the session stops (or the scan ends);
  // the one being reported is always finished, as it would be by a scan of one file at a time.
  bool mayDrop(std::size_t index) const { return ended.load() || (pass.stopped() && index >= reporting.load()); }

  const PassContext& pass;
  const std::vector<ManifestEntry>& list;
  std::unique_ptr<std::atomic<Check>[]> checks;  // written once, by the thread that checked it
  std::atomic<std::size_t> next{0};              // the next entry a thread takes
  std::atomic<std::size_t> reporting{0};         // entries below this one are (being) reported
  std::atomic<bool> ended{false};
};

void markForDownload(ManifestEntry& entry, VerifyResult& result) {
  entry.needsDownload = true;
  result.needCount += 1;
  result.needBytes = addSizes(result.needBytes, entry.packedSize);
}

// CRC-32 of the whole file; a read error ends it early (the CRC then differs). Dropped when the
// scan no longer needs it.
Check crcMatches(const Scan& scan, std::size_t index, int fd, unsigned char* buffer) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::uint32_t crc = 0;
  for (;;) {
    if (scan.mayDrop(index)) return Check::Dropped;
    ssize_t n = ::read(fd, buffer, kReadChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    crc = crc32Update(crc, buffer, static_cast<std::size_t>(n));
  }
  return crc32Hex(crc) == scan.list[index].crc32 ? Check::Intact : Check::NeedsDownload;
}

Check checkEntry(const Scan& scan, std::size_t index, unsigned char* buffer) {
  const ManifestEntry& entry = scan.list[index];
  std::string path = localPath(scan.pass.gameFolder, entry.path);
  if (!base::files::fileExists(path)) return Check::NeedsDownload;
  base::UniqueFd fd{scan.pass.fileOps.openForReading(path)};
  if (!fd.valid()) return Check::Unopenable;
  struct stat st {};
  // Files of another length are not read at all.
  if (::fstat(fd.get(), &st) != 0 || st.st_size != entry.size) return Check::NeedsDownload;
  return crcMatches(scan, index, fd.get(), buffer);
}

// Takes the next unchecked entry and checks it. False when none was left or it was dropped
// (every later entry would be dropped as well).
bool checkNext(Scan& scan, unsigned char* buffer) {
  std::size_t index = scan.next.fetch_add(1);
  if (index >= scan.list.size()) return false;
  Check check = scan.mayDrop(index) ? Check::Dropped : checkEntry(scan, index, buffer);
  scan.checks[index].store(check);
  scan.checks[index].notify_all();
  return check != Check::Dropped;
}

void checkEntries(Scan& scan, unsigned char* buffer) {
  while (checkNext(scan, buffer)) {
  }
}

// The checking threads; the destructor ends and joins them on every way out of the scan.
class Checkers {
 public:
  Checkers(Scan& scan, unsigned count, unsigned char* buffers) : scan_(scan) {
    try {
      for (unsigned k = 0; k < count; ++k)
        threads_.emplace_back(checkEntries, std::ref(scan), buffers + std::size_t{k} * kReadChunk);
    } catch (const std::system_error&) {
      // Fewer threads than asked for; with none the reporting thread checks each entry itself.
    }
  }
  ~Checkers() {
    scan_.ended.store(true);
    for (std::thread& thread : threads_) thread.join();
  }
  Checkers(const Checkers&) = delete;
  Checkers& operator=(const Checkers&) = delete;

  bool none() const { return threads_.empty(); }

 private:
  Scan& scan_;
  std::vector<std::thread> threads_;
};

// The reporting thread checks entries itself while the one it reports is not done yet, and
// sleeps only once none is left to take. Where checks are quick (an empty folder: one failed
// stat each) it would otherwise catch up with the checking threads at nearly every entry and
// pay a sleep and a wake-up for each.
Check awaitCheck(Scan& scan, std::size_t index, unsigned char* buffer) {
  for (;;) {
    Check check = scan.checks[index].load();
    if (check != Check::Pending) return check;
    if (!checkNext(scan, buffer)) break;
  }
  for (;;) {
    Check check = scan.checks[index].load();
    if (check != Check::Pending) return check;
    scan.checks[index].wait(Check::Pending);
  }
}

}  // namespace

unsigned defaultVerifyThreads() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
}

bool verifyFiles(const PassContext& pass, std::vector<ManifestEntry>& list, VerifyResult& result, unsigned threads) {
  PatchCounters& counters = *pass.counters;
  counters.fileIndex.store(0);
  counters.fileCount.store(static_cast<std::int32_t>(list.size()));
  result = VerifyResult{};
  if (list.empty()) return true;

  Scan scan(pass, list);
  std::size_t most = std::min<std::size_t>(kMostThreads, list.size());
  threads = static_cast<unsigned>(std::clamp<std::size_t>(threads, 1, most));
  // One buffer more, the last, for the checks the reporting thread makes itself.
  std::unique_ptr<unsigned char[]> buffers(new unsigned char[(threads + 1) * kReadChunk]);
  unsigned char* ownBuffer = buffers.get() + std::size_t{threads} * kReadChunk;
  Checkers checkers(scan, pass.stopped() ? 0 : threads, buffers.get());

  for (std::size_t i = 0; i < list.size(); ++i) {
    if (pass.stopped()) return false;
    scan.reporting.store(i + 1);
    ManifestEntry& entry = list[i];
    if (pass.setCurrentFile) pass.setCurrentFile(entry.path);
    Check check = checkers.none() ? checkEntry(scan, i, buffers.get()) : awaitCheck(scan, i, ownBuffer);
    switch (check) {
      case Check::Pending:
      case Check::Dropped:  // stopped before the report reached it
        return false;
      case Check::NeedsDownload:
        markForDownload(entry, result);
        break;
      case Check::Unopenable:
        entry.failed = true;
        entry.reason = "could not open for verification";
        result.openFailures += 1;
        break;
      case Check::Intact:
        break;
    }
    counters.fileIndex.store(static_cast<std::int32_t>(i + 1));
  }
  return true;
}

}  // namespace varnok::patcher
