// The command line the launcher gives the game client.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fakeclient {

struct HeroArg {
  long long job = 0;
  long long gender = 0;
  std::string name;
  std::string owner;  // "-" when the launcher had no usable owner
};

struct ClientArgs {
  std::optional<std::uint32_t> crashResumePid;  // "--crash-resume=PID"
  std::optional<HeroArg> hero;                  // "--hero=JOB,GENDER,NAME,OWNER"
  std::vector<std::string> ignored;             // everything not understood, in order
};

// argv[1..]; never fails: what it does not understand goes to `ignored`.
ClientArgs parseClientArgs(const std::vector<std::string>& args);

}  // namespace fakeclient
