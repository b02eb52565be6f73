// A program the portability check must refuse: it needs glibc 2.36 (pidfd_open), libdeflate
// and the system's libstdc++ at load time, and exports its own C++ code.
#include <libdeflate.h>
#include <unistd.h>
extern "C" {
#include <sys/pidfd.h>
}

#include <iostream>
#include <string>

int twice(int value) { return value * 2; }

int main(int argc, char** argv) {
  std::string text(argv[0]);
  int pidfd = pidfd_open(getpid(), 0);
  std::cout << libdeflate_crc32(0, text.data(), text.size()) << ' ' << twice(argc) << '\n';
  return pidfd < 0;
}
