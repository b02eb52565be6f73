// Process entry of the launcher.
#include <string>

#include "app.h"

int main(int argc, char** argv) {
  std::string commandLine;
  for (int i = 0; i < argc; ++i) {
    if (i) commandLine += ' ';
    commandLine += argv[i];
  }
  (void)commandLine;
  return 0;
}
