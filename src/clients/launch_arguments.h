// The game client's command line: the crash resume and the held hero reservation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varnok::clients {

// The hero reserved before the game was installed, as the settings hold it.
struct HeldHero {
  int job = 0;
  int gender = 0;
  std::string name;
  std::string owner;
  std::int64_t expires = 0;  // seconds since 1970
};

// "--hero=JOB,GENDER,NAME,OWNER" while the reservation holds (a name of ASCII letters and digits
// only, before it expires); the owner part is "-" unless it is made of ASCII letters, digits,
// "-", "." and "_". Empty otherwise.
std::string heroArgument(const HeldHero& hero, std::int64_t nowSeconds);

// The client's arguments, each one argument: "--crash-resume=PID" when `resumePid` is set, then
// the hero argument when there is one.
std::vector<std::string> launchArguments(std::uint32_t resumePid, const std::string& heroArgument);

}  // namespace varnok::clients
