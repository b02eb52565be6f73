// arc4random for the C++ runtime linked into the launcher: libstdc++ built against glibc 2.36
// takes it from there, which would make the whole launcher need glibc 2.36. Linked into the
// executable itself, so that this definition is the one the runtime's reference resolves to;
// hidden, so that libraries loaded later keep glibc's.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

extern "C" __attribute__((visibility("hidden"))) std::uint32_t arc4random(void) noexcept {
  std::uint32_t value = 0;
  for (;;) {
    ssize_t got = ::getrandom(&value, sizeof value, 0);
    if (got == sizeof value) return value;
    if (got < 0 && errno != EINTR) break;
  }
  // A kernel without getrandom (older than 3.17).
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ssize_t got = ::read(fd, &value, sizeof value);
    ::close(fd);
    if (got == sizeof value) return value;
  }
  // As glibc's own does: no randomness is no fallback to a predictable value.
  abort();
}
