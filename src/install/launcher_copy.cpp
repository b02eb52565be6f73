#include "install/launcher_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/files.h"
#include "base/unique_fd.h"

namespace varnok::install {

bool copyLauncher(const std::string& source, const std::string& target) {
  base::UniqueFd in{base::files::openRegularFile(AT_FDCWD, source, O_RDONLY)};
  if (!in.valid() || target.empty()) return false;
  // A fixed name beside the target: a copy torn by a crash is replaced by the next attempt, and
  // a link planted at the name is never written through.
  const std::string temp = target + ".tmp";
  ::unlink(temp.c_str());
  base::UniqueFd out{::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (!out.valid()) return false;

  bool ok = ::fchmod(out.get(), 0755) == 0;
  std::vector<char> buffer(1 << 20);
  while (ok) {
    ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    ok = base::files::writeAll(out.get(), buffer.data(), static_cast<std::size_t>(got));
  }
  ok = ok && ::fsync(out.get()) == 0;
  ok = out.close() && ok;
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  base::files::syncFolder(base::files::parentOf(target));
  return true;
}

}  // namespace varnok::install
