// varnok-publish: the studio's tool that builds and signs the patch server's tree.
#include <iostream>

#include "publish_command.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return varnok::publish::runPublishCommand(args, std::cout, std::cerr);
}
